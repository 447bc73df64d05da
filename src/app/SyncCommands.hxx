#pragma once
// The four commands that answer at once, on the main thread: `is_sandboxed`, `allow_folder`,
// `get_launch_args`, `get_local_interfaces`.
#include "shell/CommandTable.hxx"

#include <functional>
#include <string>
#include <vector>

namespace korvel::app {

// `allowFolder` widens the file-system scope recursively for the life of the process; it throws
// with the scope's error text when the grant is rejected.
void registerSyncCommands(shell::CommandTable& table, std::vector<std::string> launchArgs,
                          std::function<void(const std::string&)> allowFolder);

}  // namespace korvel::app
