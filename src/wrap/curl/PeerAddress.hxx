#pragma once
// Which peers count as public when a redirect is followed: an answer from a service on the
// internet may not send Korvel on to this computer or to a device of the local network.
#include <string>
#include <string_view>

namespace korvel::curl {

// Whether `ip` (a numeric IPv4 or IPv6 address as libcurl reports it) is a public unicast
// address: not loopback, private (10/8, 172.16/12, 192.168/16, fc00::/7), shared (100.64/10),
// link-local, unspecified, multicast, benchmark (198.18/15) or reserved; an IPv4-mapped address
// by its IPv4 form. Text that is no address is not public. Never throws.
bool isPublicAddress(std::string_view ip);

// The peers of one request and of each redirect it follows, in order: once the first peer was a
// public address, every later one must be public too.
struct RedirectGuard {
  bool peerSeen = false;       // the first request's peer is known
  bool publicService = false;  // and it was a public address
  std::string refusal;         // why a redirect was not followed

  // Whether the request may be sent on to `peerIp` (null when libcurl has none); records the
  // refusal when not. Never throws but for memory.
  bool admits(const char* peerIp);
  // For the next request on the same handle.
  void reset() {
    peerSeen = false;
    refusal.clear();
  }
};

}  // namespace korvel::curl
