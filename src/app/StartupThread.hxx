#pragma once
// Runs the building of the application context on a thread with an 8 MiB stack and waits for it.
#include "shell/ApplicationContext.hxx"

#include <functional>

namespace korvel::app {

inline constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;

// Answers what `build` returns. When the thread cannot be created, throws std::runtime_error
// "unable to create thread with 8MiB stack: <reason>". When `build` throws, prints its error and
// the fixed context-failure line to standard error and ends the process with exit code 101.
shell::ApplicationContext buildOnStartupThread(const std::function<shell::ApplicationContext()>& build);

}  // namespace korvel::app
