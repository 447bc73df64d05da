/*
 * Builds IPv6 text from the raw address bytes, so a zone index cannot enter it, and leaves IPv4 to
 * Boost. IPv4-mapped addresses return early; the others are split into eight groups, searched for
 * a zero run and then printed.
 */
#include "net/AddressText.hxx"

#include <array>
#include <cstdio>

namespace korvel::net {

std::string addressText(const boost::asio::ip::address_v6& address) {
  const auto bytes = address.to_bytes();
  if (address.is_v4_mapped()) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%u.%u.%u.%u", bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string("::ffff:") + tail;
  }
  std::array<unsigned, 8> groups{};
  for (int i = 0; i < 8; ++i) groups[i] = (unsigned(bytes[2 * i]) << 8) | bytes[2 * i + 1];

  // The first longest run of at least two zero groups becomes "::".
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strictly greater keeps the first of equal runs: 2001:db8:0:0:1:0:0:1 becomes
    // 2001:db8::1:0:0:1.
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  if (bestLength < 2) bestStart = -1;

  std::string text;
  char group[8];
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      // The loop's own ++i steps over the last group of the run.
      i += bestLength - 1;
      continue;
    }
    // After "::" no further colon may follow.
    if (!text.empty() && text.back() != ':') text += ':';
    std::snprintf(group, sizeof group, "%x", groups[i]);
    text += group;
  }
  return text;
}

std::string addressText(const boost::asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4().to_string();
  return addressText(address.to_v6());
}

}  // namespace korvel::net
