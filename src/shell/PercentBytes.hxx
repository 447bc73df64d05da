#pragma once
// Percent-decoding to raw bytes: "%XY" with two hexadecimal digits becomes that byte; a "%" not
// followed by two hexadecimal digits stays as it is. The callers decide what the bytes must be.
#include <string>
#include <string_view>

namespace korvel::shell {

// With `plusIsBlank`, "+" stands for a blank (query keys and values).
std::string percentDecodeBytes(std::string_view text, bool plusIsBlank = false);

} // namespace korvel::shell
