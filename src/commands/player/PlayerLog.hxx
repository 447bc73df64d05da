#pragma once
// The player's diagnostic lines: printed (not logged) with the player's prefix, each written in one
// piece so lines of concurrent commands do not interleave.
#include <string_view>

namespace korvel::player {

inline constexpr std::string_view kLogPrefix = "PLAYER | ";

void printLine(std::string_view text);       // standard output
void printErrorLine(std::string_view text);  // standard error

}  // namespace korvel::player
