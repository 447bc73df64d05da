#pragma once
// Percent-decoding of URL parts. A "%" not followed by two hexadecimal digits stays as it is.
// Never throws.
#include <optional>
#include <string>
#include <string_view>

namespace korvel::net {

// The decoded bytes of a path segment ("+" stays "+"); nothing when they are not valid UTF-8.
std::optional<std::string> percentDecodeUtf8(std::string_view text);

// The decoded bytes of a query key or value, where "+" stands for a blank.
std::string percentDecodeQuery(std::string_view text);

} // namespace korvel::net
