#pragma once
// The launch's own clock: each step of the start is written to the log as
// "LAUNCH | {step} | {ms} ms since process start" (the kernel's start time has a 10 ms
// resolution), so the time before the interface's first frame can be told apart step by step.
// Steps noted before the log exists wait for it. Thread-safe.
#include <string_view>

namespace korvel::shell::launch {

// Notes one step of the launch.
void step(std::string_view name);

// The log is set up: writes the steps noted before it; later steps are written at once.
void logReady();

}  // namespace korvel::shell::launch
