#include "shell/plugins/WindowStatePlugin.hxx"

#include "shell/Shell.hxx"

#include <gtk/gtk.h>

namespace korvel::shell {

namespace {
void track(GtkWindow* window, WindowStatePlugin& self) {
  if (!gtk_widget_get_visible(GTK_WIDGET(window))) return;
  auto* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  bool maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
  bool fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  // Size and position are kept from the normal state, so a maximised window restores its
  // normal geometry when it is unmaximised after the next start.
  if (!maximized && !fullscreen) {
    gtk_window_get_size(window, &self.last.width, &self.last.height);
    gtk_window_get_position(window, &self.last.x, &self.last.y);
  }
  self.last.maximized = maximized;
  self.last.fullscreen = fullscreen;
  self.last.decorated = gtk_window_get_decorated(window);
  // A window is saved as visible: the state of a window hidden on its way to closing (Ctrl+Q)
  // must not make the next start invisible.
  self.last.visible = true;
  self.seen = true;
}
}  // namespace

void WindowStatePlugin::setup(Shell& shell) { file_.emplace(shell.paths().config / ".window-state.json"); }

void WindowStatePlugin::windowCreated(Shell& shell) {
  auto* window = shell.window();
  if (auto saved = file_->load("main")) {
    gtk_window_set_default_size(window, saved->width, saved->height);
    gtk_window_move(window, saved->x, saved->y);
    if (saved->maximized) gtk_window_maximize(window);
    if (saved->fullscreen) gtk_window_fullscreen(window);
    gtk_window_set_decorated(window, saved->decorated);
    last = *saved;
    seen = true;
  }
  auto onChange = +[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
    track(GTK_WINDOW(w), *static_cast<WindowStatePlugin*>(self));
    return FALSE;
  };
  g_signal_connect(window, "configure-event", G_CALLBACK(onChange), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(onChange), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(onChange), this);
  g_signal_connect(window, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<WindowStatePlugin*>(self)->save(); }), this);
}

void WindowStatePlugin::save() {
  if (file_ && seen) file_->save("main", last);
}

}  // namespace korvel::shell
