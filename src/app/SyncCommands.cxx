#include "app/SyncCommands.hxx"

#include "net/AddressText.hxx"
#include "net/LocalAddresses.hxx"
#include "shell/Sandbox.hxx"
#include "base/Utf8.hxx"

namespace korvel::app {

using shell::CommandContext;
using shell::CommandFailure;
using shell::Json;

void registerSyncCommands(shell::CommandTable& table, std::vector<std::string> launchArgs,
                          std::function<void(const std::string&)> allowFolder) {
  table.addMain("is_sandboxed", [](CommandContext&) -> Json { return shell::isSandboxed(); });

  table.addMain("allow_folder", [allowFolder = std::move(allowFolder)](CommandContext& ctx) -> Json {
    auto path = ctx.args.text("path");
    try {
      allowFolder(path);
    } catch (const std::exception& e) {
      throw CommandFailure(std::string(e.what()));
    }
    return nullptr;
  });

  // Arguments that are not valid UTF-8 are passed on with U+FFFD in place of the bad bytes, so
  // the JSON answer stays valid; the interface only looks for `--demo` and `--reset`.
  Json args = Json::array();
  for (auto& a : launchArgs) args.push_back(base::lossyUtf8(a));
  table.addMain("get_launch_args", [args](CommandContext&) -> Json { return args; });

  table.addMain("get_local_interfaces", [](CommandContext&) -> Json {
    Json out = Json::array();
    try {
      for (auto& address : net::listLocalAddresses()) out.push_back(net::addressText(address));
    } catch (const net::InterfaceQueryError& e) {
      throw CommandFailure(std::string(e.what()));
    }
    return out;
  });
}

}  // namespace korvel::app
