#include "commands/smb_scan/RangeHeader.hxx"

#include <limits>

namespace korvel::smb_scan {

namespace {
// One or more digits and nothing else; nothing when empty, when another byte appears, or above
// 2^64 - 1 (`overflow` then tells the last case apart).
std::optional<std::uint64_t> digits(std::string_view s, bool* overflow = nullptr) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  bool tooLarge = false;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (max - d) / 10) tooLarge = true;
    if (!tooLarge) v = v * 10 + d;
  }
  if (overflow) *overflow = tooLarge;
  return tooLarge ? std::nullopt : std::optional(v);
}
}  // namespace

std::optional<RequestedRange> parseRangeHeader(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  constexpr std::string_view prefix = "bytes=";
  if (value->substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = value->substr(prefix.size());
  auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view first = rest.substr(0, dash), second = rest.substr(dash + 1);
  if (first.empty()) {  // "-N": the last N bytes
    auto length = digits(second);
    if (!length) return std::nullopt;
    return RequestedRange{0, std::nullopt, *length};
  }
  auto start = digits(first);
  if (!start) return std::nullopt;
  RequestedRange range{*start, std::nullopt};
  if (second.empty()) return range;
  bool overflow = false;
  range.end = digits(second, &overflow);
  // an end past every possible size still reads to the end; any other text is not a range
  if (!range.end && !overflow) return std::nullopt;
  return range;
}

}  // namespace korvel::smb_scan
