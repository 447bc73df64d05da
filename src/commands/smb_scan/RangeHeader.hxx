#pragma once
// The byte range of a request, read from its first Range header by a deliberately narrow rule:
// "bytes=" (exactly), a start, and an optional end after the first "-"; anything after a second
// "-" is ignored and the text is never split at commas. "bytes=-N" (no start) asks for the last
// N bytes. Never throws.
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel::smb_scan {

struct RequestedRange {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;     // inclusive
  std::optional<std::uint64_t> suffix;  // "bytes=-N": the last N bytes; start and end unused
  bool operator==(const RequestedRange&) const = default;
};

// `value`: the first Range header's raw value, or nothing when the request has none.
std::optional<RequestedRange> parseRangeHeader(std::optional<std::string_view> value);

}  // namespace korvel::smb_scan
