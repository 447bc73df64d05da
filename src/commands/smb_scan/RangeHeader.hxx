#pragma once
// The byte range of a request, read from its first Range header by a strict rule: "bytes="
// (exactly), then either "START-" or "START-END" or "-N" (the last N bytes), each number one or
// more decimal digits and nothing else (no sign, no blank). Anything else (a list of ranges, a
// second "-", a "+") is no range at all, and the request is answered as if it had none. An end
// too large for 64 bits counts as no end. Never throws.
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
