#pragma once
// Whether the program runs inside a Flatpak or Snap sandbox, told by their environment variables.
#include <string_view>

namespace korvel::shell {

// True when the variable exists and its value is valid UTF-8 (an empty value counts as set).
bool environmentVariableSet(const char* name);
bool isSandboxed();  // FLATPAK_ID or SNAP set

}  // namespace korvel::shell
