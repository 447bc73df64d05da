#pragma once
// One running Korvel per user session: the first process holds a lock file and listens on a Unix
// socket in $XDG_RUNTIME_DIR; a later process hands its arguments and working directory over
// that socket and ends with exit code 0 before any window exists.
#include "shell/Plugin.hxx"

#include <functional>
#include <string>
#include <vector>

namespace korvel::shell {

class SingleInstancePlugin : public Plugin {
 public:
  // Called on the main thread of the running process once per later launch.
  using Callback = std::function<void(Shell&, const std::vector<std::string>& args, const std::string& cwd)>;
  explicit SingleInstancePlugin(Callback callback) : callback_(std::move(callback)) {}
  ~SingleInstancePlugin() override;
  std::string_view name() const override { return "single-instance"; }
  void setup(Shell& shell) override;

 private:
  void listen(Shell& shell, const std::string& socketPath);
  Callback callback_;
  int lockFd_ = -1;
  void* service_ = nullptr;  // GSocketService
};

// What a later launch sends: {"cwd": ..., "args": [...]} as one JSON text.
std::string handOverMessage(const std::vector<std::string>& args, const std::string& cwd);

// Hands `message` to the instance listening on `socketPath`; true only when it acknowledged it.
bool handOver(const std::string& socketPath, const std::string& message);

}  // namespace korvel::shell
