// The web engine's floor on this machine: a GTK window with one web view that loads an empty
// page and nothing else, with the engine's memory settings and the view settings and size of Korvel's
// window. The window benchmark measures its processes as it measures Korvel's.
// Usage: bare_webview <data folder>; prints "loaded" once the page is shown, runs until it is ended.
#include "shell/EngineMemory.hxx"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    g_printerr("usage: bare_webview <data folder>\n");
    return 2;
  }
  std::string data = argv[1];
  auto* manager = webkit_website_data_manager_new("base-data-directory", (data + "/data").c_str(),
                                                  "base-cache-directory", (data + "/cache").c_str(), nullptr);
  auto* context = korvel::shell::newWebContext(manager);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  auto* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 1024);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // tells the benchmark when the page is shown
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) g_print("loaded\n");
                   }),
                   nullptr);
  webkit_web_view_load_html(view, "<!doctype html><title>empty</title>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
