#pragma once
// Percent-decoding of URL parts: "%XY" with two hexadecimal digits becomes that byte; a "%" not
// followed by two hexadecimal digits stays as it is. Never throws but std::bad_alloc.
#include <optional>
#include <string>
#include <string_view>

namespace korvel::base {

// The decoded bytes, whatever they are; with `plusIsBlank`, "+" stands for a blank.
std::string percentDecodeBytes(std::string_view text, bool plusIsBlank = false);

// The decoded bytes of a path segment ("+" stays "+"); nothing when they are not valid UTF-8.
std::optional<std::string> percentDecodeUtf8(std::string_view text);

// The decoded bytes of a query key or value, where "+" stands for a blank.
std::string percentDecodeQuery(std::string_view text);

}  // namespace korvel::base
