#pragma once
// "plugin:log|log": the interface's console lines as log records of the target `webview`.
#include "shell/Plugin.hxx"

namespace korvel::shell {

class LogPlugin : public Plugin {
 public:
  std::string_view name() const override { return "log"; }
  // Opens the log file; a failure fails the start.
  void setup(Shell& shell) override;
  bool invoke(Shell&, const std::string& command, CommandArgs args, const CallScopes& scopes, Reply reply) override;
};

}  // namespace korvel::shell
