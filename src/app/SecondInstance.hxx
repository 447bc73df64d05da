#pragma once
// What the running Korvel does when it is launched again.
#include "shell/Shell.hxx"

namespace korvel::app {

// Hands the arguments to the deep-link handling, prints the forwarding line, focuses a visible,
// unminimised window "main" without showing or restoring it, and sends "spotify-callback".
void onSecondInstance(shell::Shell& shell, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace korvel::app
