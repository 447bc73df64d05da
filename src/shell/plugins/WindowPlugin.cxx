#include "shell/plugins/WindowPlugin.hxx"

#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"

#include <gtk/gtk.h>

namespace korvel::shell {

namespace {
GdkWindowState stateOf(GtkWindow* w) {
  auto* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}
Json monitorJson(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  const char* model = gdk_monitor_get_model(m);
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"size", {{"width", r.width}, {"height", r.height}}},
          {"position", {{"x", r.x}, {"y", r.y}}},
          {"scaleFactor", gdk_monitor_get_scale_factor(m)}};
}
}  // namespace

bool WindowPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) {
  auto* w = shell.window();
  auto label = args.optionalText("label").value_or("main");
  if (!w || label != "main") {
    reply.fail("window not found");
    return true;
  }
  auto* widget = GTK_WIDGET(w);
  auto state = stateOf(w);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &width, &height);
  int scale = gtk_widget_get_scale_factor(widget);
  auto* display = gtk_widget_get_display(widget);

  if (command == "hide")
    gtk_widget_hide(widget);
  else if (command == "close")
    gtk_window_close(w);
  else if (command == "show")
    gtk_widget_show(widget);
  else if (command == "set_focus")
    gtk_window_present(w);
  else if (command == "minimize")
    gtk_window_iconify(w);
  else if (command == "unminimize")
    gtk_window_deiconify(w);
  else if (command == "maximize")
    gtk_window_maximize(w);
  else if (command == "center")
    gtk_window_set_position(w, GTK_WIN_POS_CENTER_ALWAYS);
  else if (command == "set_enabled")
    gtk_widget_set_sensitive(widget, args.boolean("value"));
  else if (command == "set_visible_on_all_workspaces") {
    if (args.boolean("value"))
      gtk_window_stick(w);
    else
      gtk_window_unstick(w);
  } else if (command == "create") {
    reply.fail("Korvel has one window");
    return true;
  } else {
    Json value;
    if (command == "is_visible")
      value = gtk_widget_get_visible(widget) != 0;
    else if (command == "is_maximized")
      value = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    else if (command == "is_minimized")
      value = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    else if (command == "is_fullscreen")
      value = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    else if (command == "is_focused")
      value = gtk_window_is_active(w) != 0;
    else if (command == "is_decorated")
      value = gtk_window_get_decorated(w) != 0;
    else if (command == "is_resizable")
      value = gtk_window_get_resizable(w) != 0;
    else if (command == "is_enabled")
      value = gtk_widget_get_sensitive(widget) != 0;
    else if (command == "is_closable" || command == "is_maximizable" || command == "is_minimizable")
      value = true;
    else if (command == "is_always_on_top")
      value = (state & GDK_WINDOW_STATE_ABOVE) != 0;
    else if (command == "title")
      value = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
    else if (command == "scale_factor")
      value = scale;
    else if (command == "inner_size" || command == "outer_size")
      value = {{"width", width * scale}, {"height", height * scale}};
    else if (command == "inner_position" || command == "outer_position")
      value = {{"x", x * scale}, {"y", y * scale}};
    else if (command == "theme") {
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      value = dark ? "dark" : "light";
    } else if (command == "get_all_windows")
      value = Json::array({"main"});
    else if (command == "current_monitor")
      value = monitorJson(gdk_display_get_monitor_at_window(display, gtk_widget_get_window(widget)));
    else if (command == "primary_monitor")
      value = monitorJson(gdk_display_get_primary_monitor(display));
    else if (command == "available_monitors") {
      value = Json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        value.push_back(monitorJson(gdk_display_get_monitor(display, i)));
    } else if (command == "cursor_position") {
      int px = 0, py = 0;
      auto* seat = gdk_display_get_default_seat(display);
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &px, &py);
      value = {{"x", px}, {"y", py}};
    } else
      return false;
    reply.ok(value);
    return true;
  }
  reply.ok();
  return true;
}

bool AppPlugin::invoke(Shell& shell, const std::string& command, CommandArgs, const CallScopes&, Reply reply) {
  const auto& c = shell.context();
  if (command == "name")
    reply.ok(c.product.name);
  else if (command == "version")
    reply.ok(c.product.version.text());
  else if (command == "identifier")
    reply.ok(c.config.identifier);
  else if (command == "bundle_type")
    reply.ok(nullptr);
  else if (command == "supports_multiple_windows")
    reply.ok(false);
  else if (command == "shell_version")
    reply.ok(c.product.version.text());
  else if (command == "default_window_icon")
    reply.ok({{"width", 32}, {"height", 32}});
  else if (command == "register_listener" || command == "remove_listener")
    reply.ok();
  else
    return false;
  return true;
}

bool EventPlugin::invoke(Shell&, const std::string& command, CommandArgs, const CallScopes&, Reply reply) {
  if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to") return false;
  reply.ok();
  return true;
}

}  // namespace korvel::shell
