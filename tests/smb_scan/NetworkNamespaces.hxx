#pragma once
// The network the proxy tests run in: namespace "home" (this test process moves into it before it
// starts any thread) with loopback and a veth link carrying a home-network address 192.168.77.1
// (and a few other local-network and public addresses), and namespace "peer" at the other end of
// the link with 192.168.77.2 and the public 203.0.113.2. Both are removed at exit.
#include <string>

namespace korvel::testing {

struct TestNetwork {
  std::string home;  // namespace names
  std::string peer;
  static constexpr const char* kLanAddress = "192.168.77.1";
  static constexpr const char* kPeerLan = "192.168.77.2";
  static constexpr const char* kHomePublic = "203.0.113.1";
  static constexpr const char* kPeerPublic = "203.0.113.2";
};

// Creates both namespaces and moves the calling (only) thread into "home". Throws
// std::runtime_error when that is not possible.
const TestNetwork& enterTestNetwork();
void removeTestNetwork();

}  // namespace korvel::testing
