#pragma once
// Plugin "shell": starts programs that the call's scope names, which in Korvel is the MiniDLNA
// sidecar "binaries/minidlnad" alone (Debian's `minidlnad`, found on PATH or at
// /usr/sbin/minidlnad). Commands:
//   spawn   {program, args?: [text], sidecar?: false, options?: {cwd}, onEvent: channel}
//           -> the child's pid. The channel then receives, in order:
//              {event: "Stdout", payload: line}, {event: "Stderr", payload: line} (without the
//              line break, invalid UTF-8 replaced), and last
//              {event: "Terminated", payload: {code: number|null, signal: number|null}}
//   execute {program, args?, sidecar?, options?} -> {code, signal, stdout, stderr} once it ended
// A program outside the scope fails with "program not allowed on the configured scope: {program}".
// Stopping a child or writing to its input is not offered. When the plugin ends (the program
// exits) every child still running is sent SIGTERM.
#include "shell/Plugin.hxx"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace korvel::shell {

// The program file of a sidecar name ("binaries/minidlnad" -> the first `minidlnad` on PATH,
// else /usr/sbin/minidlnad); nothing when none exists.
std::optional<std::filesystem::path> locateSidecar(const std::string& name);

class ShellPlugin : public Plugin {
 public:
  ShellPlugin();
  ~ShellPlugin() override;
  std::string_view name() const override { return "shell"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;

 private:
  struct Children;
  std::shared_ptr<Children> children_;
};

}  // namespace korvel::shell
