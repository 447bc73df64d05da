/*
 * Passes a second launch's arguments to the running program. Deep-link handling comes first and
 * gets them whatever their number, while the printing, focusing and event need a second argument.
 */
#include "app/SecondInstance.hxx"

#include "shell/plugins/DeepLinkPlugin.hxx"

#include <gtk/gtk.h>

#include <cstdio>

namespace korvel::app {

void onSecondInstance(shell::Shell& shell, const std::vector<std::string>& args, const std::string&) {
  if (auto* deepLink = shell.plugin<shell::DeepLinkPlugin>()) deepLink->handOver(shell, args);
  if (args.size() < 2) return;
  // A plain print, not a log record.
  std::printf("Forwarding deep link to running instance: %s\n", args[1].c_str());
  std::fflush(stdout);
  auto* window = shell.window();
  if (!window) return;
  auto* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // A widget not yet realised has no GDK window and counts as not minimised.
  bool minimised = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  if (gtk_widget_get_visible(GTK_WIDGET(window)) && !minimised && !gtk_window_is_active(window))
    gtk_window_present_with_time(window, GDK_CURRENT_TIME);
  shell.emit("spotify-callback", shell::Json(args[1]));
}

}  // namespace korvel::app
