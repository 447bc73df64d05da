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
// Korvel's scope names no program: the page starts the media server only through
//   start_media_server {folders: [absolute folder paths], onEvent: channel} -> the server's pid
//           each folder admitted by the set-up's `admit` (chosen in the folder dialog, never a
//           system, hidden or Korvel's own folder), an existing folder whose path has no control
//           character; the plugin writes the configuration itself (port 8200, the database and
//           log folders and the pid file in the set-up's folder, one audio folder line per
//           folder) and starts the sidecar with exactly "-f <conf> -P <pid file> -S". The
//           channel receives the events of `spawn`. A second start while one runs fails with
//           "MiniDLNA is already running (PID {pid})".
//   stop_media_server {} -> true once the server this run started has ended (SIGTERM, SIGKILL
//           after five seconds), false when none runs
// Writing to a child's input is not offered. When the plugin ends (the program exits) every
// child still running is sent SIGTERM.
#include "shell/Plugin.hxx"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel::shell {

template <class Handler>
class PluginCommands;

// The program file of a sidecar name ("binaries/minidlnad" -> the first `minidlnad` on PATH,
// else /usr/sbin/minidlnad); nothing when none exists.
std::optional<std::filesystem::path> locateSidecar(const std::string& name);

// Where the media server keeps its configuration, database, log and pid file, and the check a
// folder must pass before it is offered on the network (throws to refuse, with the reason).
struct MediaServerSetup {
  std::filesystem::path folder;
  std::function<void(const std::filesystem::path&)> admit;
};

class ShellPlugin : public Plugin {
 public:
  explicit ShellPlugin(MediaServerSetup mediaServer = {});
  ~ShellPlugin() override;
  std::string_view name() const override { return "shell"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;

 private:
  // One function per command; each answers the call itself or throws its failure.
  using Command = void (ShellPlugin::*)(const CommandArgs&, const CallScopes&, const Reply&);
  static const PluginCommands<Command> kCommands;
  void spawn(const CommandArgs& args, const CallScopes& scopes, const Reply& reply);
  void execute(const CommandArgs& args, const CallScopes& scopes, const Reply& reply);
  // spawn (`spawned`: answered with the pid, events on the call's channel) or execute.
  void runProgram(const CommandArgs& args, const CallScopes& scopes, const Reply& reply, bool spawned);
  void startMediaServer(const CommandArgs& args, const CallScopes&, const Reply& reply);
  void stopMediaServer(const CommandArgs&, const CallScopes&, const Reply& reply);

  struct Children;
  std::shared_ptr<Children> children_;
  MediaServerSetup mediaServer_;
};

}  // namespace korvel::shell
