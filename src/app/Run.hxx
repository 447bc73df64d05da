#pragma once
#include <string>
#include <vector>

namespace korvel::app {

// Assembles the shell with its plugins, state objects and commands and runs its event loop
// until the window closes. Every failure on the way ends the process with a fatal message.
int run(int argc, char** argv);

}  // namespace korvel::app
