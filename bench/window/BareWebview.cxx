// The web engine's floor on this machine: a GTK window with one web view that loads an empty
// page and nothing else, with the engine's memory settings and the view settings and size of Korvel's
// window. The window benchmark measures its processes as it measures Korvel's.
// Usage: bare_webview <data folder>; prints "loaded" once the page is shown, then "first frame <ms>"
// with the time its first frame started in ms since 1970 (the page's clock, as Korvel's first
// frame is taken), and runs until it is ended.
#include "shell/EngineMemory.hxx"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

int main(int argc, char** argv) {
  // the engine's floor is measured with the script options Korvel's web processes get
  korvel::shell::setWebProcessFullCollectionShare();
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
  // tells the benchmark when the page is shown, then when its first frame was drawn
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* shown, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     g_print("loaded\n");
                     webkit_web_view_call_async_javascript_function(
                         shown,
                         "return await new Promise((done) => requestAnimationFrame("
                         "() => done(performance.timeOrigin + performance.now())));",
                         -1, nullptr, nullptr, nullptr, nullptr,
                         +[](GObject* source, GAsyncResult* result, gpointer) {
                           GError* error = nullptr;
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                               WEBKIT_WEB_VIEW(source), result, &error);
                           if (!value) {
                             g_printerr("first frame not known: %s\n", error->message);
                             g_error_free(error);
                             return;
                           }
                           g_print("first frame %.1f\n", jsc_value_to_double(value));
                           g_object_unref(value);
                         },
                         nullptr);
                   }),
                   nullptr);
  webkit_web_view_load_html(view, "<!doctype html><title>empty</title>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
