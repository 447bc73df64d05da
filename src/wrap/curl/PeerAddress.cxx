/*
 * Sorts numeric peer addresses into public and non-public and applies the result to a chain of
 * redirects. The text is tried as IPv4 first and then as IPv6, and an IPv4-mapped address goes
 * through the IPv4 rules. The first call of admits() settles how strict the later calls are, until
 * reset() starts a new chain.
 */
#include "wrap/curl/PeerAddress.hxx"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <string>

namespace korvel::curl {

namespace {
bool isPublicV4(const std::uint8_t* b) {
  if (b[0] == 0 || b[0] == 10 || b[0] == 127 || b[0] >= 224)
    return false;                                        // this network, private, loopback, multicast and reserved
  if (b[0] == 100 && (b[1] & 0xC0) == 64) return false;  // shared address space
  if (b[0] == 169 && b[1] == 254) return false;          // link-local
  if (b[0] == 172 && (b[1] & 0xF0) == 16) return false;
  if (b[0] == 192 && b[1] == 168) return false;
  if (b[0] == 192 && b[1] == 0 && b[2] == 0) return false;  // protocol assignments
  if (b[0] == 198 && (b[1] & 0xFE) == 18) return false;     // benchmarking
  return true;
}
}  // namespace

bool isPublicAddress(std::string_view ip) {
  const std::string text(ip);
  std::array<std::uint8_t, 16> b{};
  if (::inet_pton(AF_INET, text.c_str(), b.data()) == 1) return isPublicV4(b.data());
  if (::inet_pton(AF_INET6, text.c_str(), b.data()) != 1) return false;
  bool mapped = b[10] == 0xFF && b[11] == 0xFF;
  for (int i = 0; i < 10; ++i) mapped = mapped && b[i] == 0;
  if (mapped) return isPublicV4(b.data() + 12);
  bool zeroPrefix = true;  // :: and ::1, and the old IPv4-compatible form
  for (int i = 0; i < 12; ++i) zeroPrefix = zeroPrefix && b[i] == 0;
  if (zeroPrefix) return false;
  if ((b[0] & 0xFE) == 0xFC) return false;                  // unique local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;  // link-local
  if (b[0] == 0xFF) return false;                           // multicast
  return true;
}

bool RedirectGuard::admits(const char* peerIp) {
  const bool isPublic = isPublicAddress(peerIp ? peerIp : "");
  // The first peer is admitted whatever its address is.
  if (!peerSeen) {
    peerSeen = true;
    publicService = isPublic;
    return true;
  }
  if (!publicService || isPublic) return true;
  refusal = std::string("redirect to a non-public address refused: ") + (peerIp ? peerIp : "");
  return false;
}

}  // namespace korvel::curl
