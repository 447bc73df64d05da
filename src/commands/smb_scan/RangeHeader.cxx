#include "commands/smb_scan/RangeHeader.hxx"

#include <limits>

namespace korvel::smb_scan {

namespace {
// An optional "+" and one or more digits, nothing else, at most 2^64 - 1.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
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
  if (dash == 0) {
    std::string_view second = rest.substr(1);
    auto length = number(second.substr(0, second.find('-')));
    if (!length || second.front() == '+') return std::nullopt;
    return RequestedRange{0, std::nullopt, *length};
  }
  auto start = number(rest.substr(0, dash));
  if (!start) return std::nullopt;
  RequestedRange range{*start, std::nullopt};
  if (dash != std::string_view::npos) {
    std::string_view second = rest.substr(dash + 1);
    second = second.substr(0, second.find('-'));
    range.end = number(second);
  }
  return range;
}

}  // namespace korvel::smb_scan
