#pragma once
// UTF-8 checks for text that comes from outside (environment, arguments, URLs).
#include <string>
#include <string_view>

namespace korvel::shell {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);
// The text with every ill-formed sequence replaced by U+FFFD, one per bad byte.
std::string utf8Lossy(std::string_view text);

} // namespace korvel::shell
