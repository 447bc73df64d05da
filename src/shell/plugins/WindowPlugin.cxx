#include "shell/plugins/WindowPlugin.hxx"

#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"
#include "shell/plugins/PluginCommands.hxx"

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

// The window a command of "window" acts on, with the call's arguments.
struct WindowCall {
  GtkWindow* window;
  GtkWidget* widget;
  const CommandArgs& args;
};

// Runs on the main thread; an action answers null.
using WindowCommand = Json (*)(const WindowCall&);

template <void (*act)(GtkWindow*)>
Json windowAction(const WindowCall& c) {
  act(c.window);
  return nullptr;
}

template <void (*act)(GtkWidget*)>
Json widgetAction(const WindowCall& c) {
  act(c.widget);
  return nullptr;
}

Json center(const WindowCall& c) {
  gtk_window_set_position(c.window, GTK_WIN_POS_CENTER_ALWAYS);
  return nullptr;
}

Json setEnabled(const WindowCall& c) {
  gtk_widget_set_sensitive(c.widget, c.args.boolean("value"));
  return nullptr;
}

Json setVisibleOnAllWorkspaces(const WindowCall& c) {
  if (c.args.boolean("value"))
    gtk_window_stick(c.window);
  else
    gtk_window_unstick(c.window);
  return nullptr;
}

Json create(const WindowCall&) { throw CommandFailure("Korvel has one window"); }

template <GdkWindowState flag>
Json hasState(const WindowCall& c) {
  return (stateOf(c.window) & flag) != 0;
}

template <gboolean (*query)(GtkWindow*)>
Json windowIs(const WindowCall& c) {
  return query(c.window) != 0;
}

template <gboolean (*query)(GtkWidget*)>
Json widgetIs(const WindowCall& c) {
  return query(c.widget) != 0;
}

Json always(const WindowCall&) { return true; }

Json title(const WindowCall& c) {
  const char* text = gtk_window_get_title(c.window);
  return text ? text : "";
}

Json scaleFactor(const WindowCall& c) { return gtk_widget_get_scale_factor(c.widget); }

// Sizes and positions are in device pixels.
Json size(const WindowCall& c) {
  int width = 0, height = 0;
  gtk_window_get_size(c.window, &width, &height);
  int scale = gtk_widget_get_scale_factor(c.widget);
  return {{"width", width * scale}, {"height", height * scale}};
}

Json position(const WindowCall& c) {
  int x = 0, y = 0;
  gtk_window_get_position(c.window, &x, &y);
  int scale = gtk_widget_get_scale_factor(c.widget);
  return {{"x", x * scale}, {"y", y * scale}};
}

Json theme(const WindowCall&) {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? "dark" : "light";
}

Json allWindows(const WindowCall&) { return Json::array({"main"}); }

Json currentMonitor(const WindowCall& c) {
  auto* display = gtk_widget_get_display(c.widget);
  return monitorJson(gdk_display_get_monitor_at_window(display, gtk_widget_get_window(c.widget)));
}

Json primaryMonitor(const WindowCall& c) {
  return monitorJson(gdk_display_get_primary_monitor(gtk_widget_get_display(c.widget)));
}

Json availableMonitors(const WindowCall& c) {
  auto* display = gtk_widget_get_display(c.widget);
  Json monitors = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    monitors.push_back(monitorJson(gdk_display_get_monitor(display, i)));
  return monitors;
}

Json cursorPosition(const WindowCall& c) {
  int px = 0, py = 0;
  auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(c.widget));
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &px, &py);
  return {{"x", px}, {"y", py}};
}

const PluginCommands<WindowCommand> kWindowCommands{
    {"hide", widgetAction<gtk_widget_hide>},
    {"close", windowAction<gtk_window_close>},
    {"show", widgetAction<gtk_widget_show>},
    {"set_focus", windowAction<gtk_window_present>},
    {"minimize", windowAction<gtk_window_iconify>},
    {"unminimize", windowAction<gtk_window_deiconify>},
    {"maximize", windowAction<gtk_window_maximize>},
    {"center", center},
    {"set_enabled", setEnabled},
    {"set_visible_on_all_workspaces", setVisibleOnAllWorkspaces},
    {"create", create},
    {"is_visible", widgetIs<gtk_widget_get_visible>},
    {"is_maximized", hasState<GDK_WINDOW_STATE_MAXIMIZED>},
    {"is_minimized", hasState<GDK_WINDOW_STATE_ICONIFIED>},
    {"is_fullscreen", hasState<GDK_WINDOW_STATE_FULLSCREEN>},
    {"is_focused", windowIs<gtk_window_is_active>},
    {"is_decorated", windowIs<gtk_window_get_decorated>},
    {"is_resizable", windowIs<gtk_window_get_resizable>},
    {"is_enabled", widgetIs<gtk_widget_get_sensitive>},
    {"is_closable", always},
    {"is_maximizable", always},
    {"is_minimizable", always},
    {"is_always_on_top", hasState<GDK_WINDOW_STATE_ABOVE>},
    {"title", title},
    {"scale_factor", scaleFactor},
    {"inner_size", size},
    {"outer_size", size},
    {"inner_position", position},
    {"outer_position", position},
    {"theme", theme},
    {"get_all_windows", allWindows},
    {"current_monitor", currentMonitor},
    {"primary_monitor", primaryMonitor},
    {"available_monitors", availableMonitors},
    {"cursor_position", cursorPosition},
};

// "app" answers from the product and its configuration.
using AppCommand = Json (*)(const ApplicationContext&);

Json productVersion(const ApplicationContext& c) { return c.product.version.text(); }
Json nothing(const ApplicationContext&) { return nullptr; }

const PluginCommands<AppCommand> kAppCommands{
    {"name", [](const ApplicationContext& c) -> Json { return c.product.name; }},
    {"version", productVersion},
    {"identifier", [](const ApplicationContext& c) -> Json { return c.config.identifier; }},
    {"bundle_type", nothing},
    {"supports_multiple_windows", [](const ApplicationContext&) -> Json { return false; }},
    {"shell_version", productVersion},
    {"default_window_icon",
     [](const ApplicationContext&) -> Json {
       return {{"width", 32}, {"height", 32}};
     }},
    {"register_listener", nothing},
    {"remove_listener", nothing},
};

// "event" only acknowledges: the page delivers its events itself.
using EventCommand = Json (*)();

Json acknowledge() { return nullptr; }

const PluginCommands<EventCommand> kEventCommands{
    {"listen", acknowledge}, {"unlisten", acknowledge}, {"emit", acknowledge}, {"emit_to", acknowledge}};

}  // namespace

bool WindowPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) {
  // Only "main" exists: any other label, or no window yet, fails before the command is looked up.
  std::optional<std::string> label;
  try {
    label = args.optionalText("label");
  } catch (const CommandFailure& e) {
    reply.fail(e.value());
    return true;
  }
  auto* window = shell.window();
  if (!window || label.value_or("main") != "main") {
    reply.fail("window not found");
    return true;
  }
  return kWindowCommands.answer(command, reply, WindowCall{window, GTK_WIDGET(window), args});
}

bool AppPlugin::invoke(Shell& shell, const std::string& command, CommandArgs, const CallScopes&, Reply reply) {
  return kAppCommands.answer(command, reply, shell.context());
}

bool EventPlugin::invoke(Shell&, const std::string& command, CommandArgs, const CallScopes&, Reply reply) {
  return kEventCommands.answer(command, reply);
}

}  // namespace korvel::shell
