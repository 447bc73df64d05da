#pragma once
// A shell plugin: a named group of commands the page calls as "plugin:<name>|<command>", plus
// set-up work done when the shell starts, in the order of registration.
#include "shell/CommandArgs.hxx"
#include "shell/Scope.hxx"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace korvel::shell {

class Shell;

// Answers one call exactly once; callable from any thread (delivered on the main thread).
struct Reply {
  std::function<void(bool ok, Json value)> answer;
  // Set by the bridge when the call resolved a channel: its reply must then queue behind the
  // channel's messages instead of being delivered at once.
  std::shared_ptr<std::atomic<bool>> streamed;
  void ok(Json value = nullptr) const { answer(true, std::move(value)); }
  void fail(Json error) const { answer(false, std::move(error)); }
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs while the shell starts, before the window exists; throwing fails the start.
  virtual void setup(Shell&) {}
  // Runs once the window "main" exists.
  virtual void windowCreated(Shell&) {}
  // Handles one admitted command within `scopes`; false when the plugin has no such command
  // (the caller answers "not found" then). May answer later, from any thread.
  virtual bool invoke(Shell&, const std::string& command, CommandArgs args, const CallScopes& scopes, Reply reply) {
    return false;
  }
};

}  // namespace korvel::shell
