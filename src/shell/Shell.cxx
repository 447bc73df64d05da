#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"

#include "shell/AssetScheme.hxx"
#include "shell/EngineMemory.hxx"
#include "shell/LaunchSteps.hxx"
#include "base/Log.hxx"
#include "wrap/gtk/GObjectPtr.hxx"
#include "wrap/gtk/MainThread.hxx"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <glib-unix.h>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <stdexcept>
#include <sys/random.h>

namespace korvel::shell {

std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t done = 0;
  while (done < bytes) {
    auto n = ::getrandom(raw.data() + done, bytes - done, 0);
    if (n < 0) throw std::runtime_error("no random source");
    done += static_cast<std::size_t>(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) out += digits[c >> 4], out += digits[c & 15];
  return out;
}

namespace {

// The base colours of the interface's default light and dark themes.
constexpr const char* kLightBackground = "#ffffff";
constexpr const char* kDarkBackground = "#0f172a";

// Serialises a reply for the page's invoke(): {ok, value} or {ok, error}.
std::string replyJson(bool ok, const Json& value) {
  Json j = {{"ok", ok}, {ok ? "value" : "error", value}};
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

class PageChannel : public Channel {
 public:
  PageChannel(Shell& shell, std::uint64_t id) : shell_(shell), id_(id) {}
  void send(const Json& message) override {
    shell_.evaluate("window.__korvel&&window.__korvel.deliver(" + std::to_string(id_) + "," +
                    message.dump(-1, ' ', false, Json::error_handler_t::replace) + ")");
  }

 private:
  Shell& shell_;
  std::uint64_t id_;
};

// The script message handler "korvel": every invoke() of the page lands here.
gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  webkit_script_message_reply_ref(reply);
  auto* jsContext = jsc_value_get_context(message);
  g_object_ref(jsContext);
  auto deliver = [reply, jsContext](bool ok, const Json& value) {
    auto text = replyJson(ok, value);
    auto result = gtk::GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(jsContext, text.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
    webkit_script_message_reply_unref(reply);
    g_object_unref(jsContext);
  };
  auto streamed = std::make_shared<std::atomic<bool>>(false);
  Reply answer{[deliver, streamed](bool ok, Json value) {
                 // On the main thread a call without a channel answers at once; anything else is
                 // posted to the main loop, behind whatever the command queued before it.
                 if (g_main_context_is_owner(g_main_context_default()) && !streamed->load())
                   deliver(ok, value);
                 else
                   gtk::postToMainThread([deliver, ok, value = std::move(value)] { deliver(ok, value); });
               },
               streamed};

  // Only the window's own page, served from Korvel's origin, may call.
  const char* uri = webkit_web_view_get_uri(shell->view());
  std::string pageUri = uri ? uri : "";
  if (pageUri.rfind(std::string(kOrigin) + "/", 0) != 0 && pageUri != kOrigin) {
    answer.fail("Command not allowed: the page is not Korvel's own");
    return TRUE;
  }
  gtk::GString json(jsc_value_to_json(message, 0));
  Json body = Json::parse(json ? json.get() : "null", nullptr, false);
  if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
    answer.fail("invalid command message");
    return TRUE;
  }
  std::string key = body.value("key", "");
  Json args = body.contains("args") ? body["args"] : Json::object();
  shell->handleCall(body["cmd"].get<std::string>(), key, std::move(args), false, std::move(answer));
  return TRUE;
}

// Links: the system's handler opens web, mail and telephone links that would open a new window
// (or that are clicked with Ctrl or Shift held); the view itself never leaves Korvel's origin.
bool isExternalScheme(const std::string& uri) {
  for (const char* p : {"http:", "https:", "mailto:", "tel:"})
    if (uri.rfind(p, 0) == 0) return true;
  return false;
}

void openExternally(const std::string& uri) {
  GError* raw = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
  const gtk::GErrorPtr error(raw);
  if (!launched)
    log::warn("korvel::shell", std::string("OPENER | cannot open link | ") + (error ? error->message : ""));
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  bool ours = uri.rfind(std::string(kOrigin) + "/", 0) == 0 || uri == kOrigin;
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  guint button = webkit_navigation_action_get_mouse_button(action);
  bool linkClick = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  bool primary = button == 1 && !(modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK));
  bool newWindow =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  if (linkClick && primary && newWindow && isExternalScheme(uri)) {
    openExternally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !ours) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Whether the desktop asks for dark colours: the preference setting, or a dark theme variant
// ("Adwaita:dark" in GTK_THEME, a theme name ending in "-dark"), as the web view's own
// prefers-color-scheme follows it.
bool desktopPrefersDark() {
  gboolean preferDark = FALSE;
  gchar* themeName = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
               &themeName, nullptr);
  const gtk::GString theme(themeName);
  const std::string_view name = theme ? theme.get() : "";
  const char* variant = std::getenv("GTK_THEME");
  const std::string_view forced = variant ? variant : "";
  return preferDark || name.ends_with("-dark") || forced.ends_with(":dark");
}

// The first load's stages, for the launch's clock; later loads (reloads) are not noted.
void onFirstLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) launch::step("interface document received");
  if (event != WEBKIT_LOAD_FINISHED) return;
  launch::step("interface loaded");
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(onFirstLoadChanged), nullptr);
}

}  // namespace

Shell::Shell(const ApplicationContext& context, AppPaths paths, Runtime& runtime, CommandTable& commands,
             PermissionCheck permissions, Options options)
    : context_(context),
      paths_(std::move(paths)),
      runtime_(runtime),
      commands_(commands),
      permissions_(std::move(permissions)),
      options_(std::move(options)),
      invokeKey_(randomHex(16)) {}

Shell::~Shell() = default;

void Shell::addPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

void Shell::evaluate(std::string script) {
  gtk::postToMainThread([this, script = std::move(script)] {
    if (view_)
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void Shell::emit(std::string_view event, const Json& payload) {
  evaluate("window.__korvel&&window.__korvel.emit(" + Json(std::string(event)).dump() + "," +
           payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")");
}

ChannelPtr Shell::channelFor(std::uint64_t id) { return std::make_shared<PageChannel>(*this, id); }

void Shell::handleCall(const std::string& command, const std::string& key, Json args, bool bytesPayload, Reply reply) {
  if (key != invokeKey_) {
    reply.fail("Command " + command + " not allowed: invalid invoke key");
    return;
  }
  std::optional<CallScopes> scopes = permissions_ ? permissions_("main", command) : std::nullopt;
  if (!scopes) {
    reply.fail("Command " + command + " not allowed by ACL");
    return;
  }
  CommandArgs commandArgs(command, std::move(args), bytesPayload, [this, streamed = reply.streamed](std::uint64_t id) {
    if (streamed) streamed->store(true);
    return channelFor(id);
  });
  if (command.rfind("plugin:", 0) == 0) {
    auto bar = command.find('|');
    std::string pluginName = command.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
    std::string pluginCommand = bar == std::string::npos ? "" : command.substr(bar + 1);
    for (auto& p : plugins_)
      if (p->name() == pluginName) {
        if (p->invoke(*this, pluginCommand, std::move(commandArgs), *scopes, reply)) return;
        break;
      }
    reply.fail("Command " + command + " not found");
    return;
  }
  const auto* entry = commands_.find(command);
  if (!entry) {
    reply.fail("Command " + command + " not found");
    return;
  }
  if (entry->main) {
    CommandContext ctx{std::move(commandArgs), runtime_, *this};
    try {
      reply.ok(entry->main(ctx));
    } catch (const CommandFailure& e) {
      reply.fail(e.value());
    } catch (const std::exception& e) {
      reply.fail(std::string(e.what()));
    }
    return;
  }
  boost::asio::co_spawn(
      runtime_.io(),
      [task = &entry->task, ctx = CommandContext{std::move(commandArgs), runtime_, *this},
       reply]() mutable -> boost::asio::awaitable<void> {
        try {
          Json value = co_await (*task)(std::move(ctx));
          reply.ok(std::move(value));
        } catch (const CommandFailure& e) {
          reply.fail(e.value());
        } catch (const std::exception& e) {
          reply.fail(std::string(e.what()));
        }
      },
      boost::asio::detached);
}

void Shell::createWindow() {
  const auto& settings = context_.config.windows.at(0);
  auto dataDir = paths_.localData / "webview";
  auto cacheDir = paths_.cache / "webview";
  auto manager = gtk::GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr));
  webContext_ = newWebContext(manager.get());
  // The engine's own share of the start, told apart on the launch clock: the context, the view
  // (which starts the network process) and the first load (which starts the web process).
  launch::step("web context created");
  registerAssetScheme(webContext_, context_.assets);

  auto content = gtk::GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The run's invoke key, given only to pages of Korvel's own origin.
  std::string keyScript = "Object.defineProperty(window,'__korvelKey',{value:'" + invokeKey_ + "'});";
  const char* allow[] = {"korvel://localhost/*", nullptr};
  auto* script = webkit_user_script_new(keyScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  g_signal_connect(content.get(), "script-message-with-reply-received::korvel", G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "korvel", nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext_, "user-content-manager",
                                       content.get(), "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                       nullptr));
  launch::step("web view created");
  auto* ws = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(ws, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(ws, TRUE);
  webkit_settings_set_enable_developer_extras(ws, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(ws, FALSE);
  // The interface is a flat page of lists: drawn without compositing layers it looks the same,
  // and the web process neither keeps layer buffers nor starts a GL context of its own
  // (about 80 MB less resident memory, half its threads, with software GL).
  webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(ws, FALSE);
  // Korvel never navigates between documents: nothing to keep for a back step.
  webkit_settings_set_enable_page_cache(ws, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  // Until the page paints, the view shows the interface's own background instead of white: the
  // base colour of its default theme for the desktop's light or dark preference (the page then
  // puts the stored theme on before its first paint).
  GdkRGBA background{};
  gdk_rgba_parse(&background, desktopPrefersDark() ? kDarkBackground : kLightBackground);
  webkit_web_view_set_background_color(view_, &background);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.minWidth;
  hints.min_height = settings.minHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_decorated(window_, settings.decorations);
  gtk_window_set_role(window_, settings.label.c_str());
  auto pixbuf = gtk::GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(context_.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr));
  gtk_window_set_icon(window_, pixbuf.get());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  // Closing from the page (window.close(), or a WebDriver session ending) closes the window.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_window_close(GTK_WINDOW(w)); }),
                   window_);

  g_signal_connect(view_, "load-changed", G_CALLBACK(onFirstLoadChanged), nullptr);
  for (auto& p : plugins_) p->windowCreated(*this);
  webkit_web_view_load_uri(view_, (std::string(kOrigin) + "/").c_str());
  launch::step("interface requested");
  if (settings.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  launch::step("window shown");
}

void Shell::run(const std::function<void(Shell&)>& setupHook) {
  for (auto& p : plugins_) p->setup(*this);
  launch::logReady();
  launch::step("plugins set up");
  if (options_.automation) {
    // Created first so the automation signals find the context; the view is created below.
  }
  try {
    createWindow();
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(webContext_, TRUE);
      g_signal_connect(webContext_, "automation-started",
                       G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                         auto* self = static_cast<Shell*>(data);
                         auto* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, "korvel");
                         auto& v = self->context().product.version;
                         webkit_application_info_set_version(info, v.major, v.minor, v.patch);
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                            return static_cast<Shell*>(d)->view();
                                          }),
                                          data);
                       }),
                       this);
    }
    startSetupHook(setupHook);
    // A termination request closes the window like the user would, so its state is saved.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
      g_unix_signal_add(
          sig,
          +[](gpointer w) -> gboolean {
            gtk_window_close(GTK_WINDOW(w));
            return G_SOURCE_CONTINUE;
          },
          window_);
  } catch (const std::exception& e) {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    throw std::runtime_error(std::string("Failed to setup app: ") + e.what());
  }
  gtk_main();
  if (setupThread_.joinable()) setupThread_.join();
  if (setupFailure_) throw std::runtime_error("Failed to setup app: " + *setupFailure_);
}

void Shell::startSetupHook(const std::function<void(Shell&)>& setupHook) {
  auto done = std::make_shared<std::promise<void>>();
  setupDone_ = done->get_future().share();
  // The hook runs programs (the desktop's scheme registration takes 0.1 s and more): on a thread
  // of its own, so the window and the interface's first requests do not wait for it. Its failure
  // still ends the start, with the window closed.
  setupThread_ = std::thread([this, setupHook, done] {
    try {
      setupHook(*this);
      launch::step("setup hook done");
    } catch (const std::exception& e) {
      gtk::postToMainThread([this, error = std::string(e.what())] {
        setupFailure_ = error;
        if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
      });
    }
    done->set_value();
  });
}

}  // namespace korvel::shell
