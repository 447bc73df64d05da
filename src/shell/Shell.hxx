#pragma once
// Korvel's application shell over GTK 3 and WebKitGTK 4.1: the window "main" with its web view,
// the `korvel` scheme that serves the embedded interface, the command bridge, events and
// channels, and the plugins. Everything here runs on the GTK main thread unless it says otherwise.
#include "shell/CommandTable.hxx"
#include "shell/Events.hxx"
#include "shell/Paths.hxx"
#include "shell/Plugin.hxx"
#include "shell/Runtime.hxx"
#include "shell/Scope.hxx"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace korvel::shell {

struct ApplicationContext;

inline constexpr const char* kOrigin = "korvel://localhost";

// Admits a command call from a window of Korvel's own pages: the scopes of the grants that
// matched, or nothing when no grant admits it.
using PermissionCheck = std::function<std::optional<CallScopes>(const std::string& window, const std::string& key)>;

class Shell : public Events {
 public:
  struct Options {
    bool automation = false;
    std::vector<std::string> launchArgs;
  };

  Shell(const ApplicationContext& context, AppPaths paths, Runtime& runtime, CommandTable& commands,
        PermissionCheck permissions, Options options);
  ~Shell() override;

  void addPlugin(std::unique_ptr<Plugin> plugin);
  // Sets the plugins up in order, creates the window, starts `setupHook` on a thread of its own
  // (it must not touch GTK) and runs the event loop until the window closes. Throws
  // std::runtime_error when the start fails; a failing hook closes the window and fails it too.
  void run(const std::function<void(Shell&)>& setupHook);
  // Ready once the setup hook has ended, whether it succeeded or not; thread-safe. Work that
  // needs what the hook does (the scheme registration) waits on it, off the main thread.
  std::shared_future<void> setupFinished() const { return setupDone_; }

  // Events: thread-safe, delivered in order on the main thread.
  void emit(std::string_view event, const Json& payload) override;
  // Evaluates a script in the page; thread-safe.
  void evaluate(std::string script);

  const ApplicationContext& context() const noexcept { return context_; }
  const AppPaths& paths() const noexcept { return paths_; }
  Runtime& runtime() noexcept { return runtime_; }
  const Options& options() const noexcept { return options_; }
  GtkWindow* window() const noexcept { return window_; }
  WebKitWebView* view() const noexcept { return view_; }
  WebKitWebContext* webContext() const noexcept { return webContext_; }
  template <class T>
  T* plugin() const {
    for (auto& p : plugins_)
      if (auto* t = dynamic_cast<T*>(p.get())) return t;
    return nullptr;
  }

  // Handles one bridge message (already decoded); answers through `reply`.
  void handleCall(const std::string& command, const std::string& key, Json args, bool bytesPayload, Reply reply);

 private:
  void createWindow();
  void startSetupHook(const std::function<void(Shell&)>& setupHook);
  ChannelPtr channelFor(std::uint64_t id);

  const ApplicationContext& context_;
  AppPaths paths_;
  Runtime& runtime_;
  CommandTable& commands_;
  PermissionCheck permissions_;
  Options options_;
  std::string invokeKey_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* webContext_ = nullptr;
  std::thread setupThread_;
  std::shared_future<void> setupDone_;
  std::optional<std::string> setupFailure_;
};

// A random text from the system's strong source, `bytes` long before hex encoding.
std::string randomHex(std::size_t bytes);

}  // namespace korvel::shell
