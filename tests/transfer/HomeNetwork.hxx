#pragma once
// The network of the transfer tests: a "home" namespace where the test binary runs (Korvel's
// side, 192.168.60.10 with a default route) and a "peer" namespace on the other end of a veth
// pair (192.168.60.20) for curl's counterpart devices: MiniDLNA, gmediarender, the GSSDP client.
// Nothing leaves the two namespaces.
#include "net/TestNamespace.hxx"

#include <cstdlib>
#include <memory>
#include <string>

namespace korvel::testing {

inline constexpr const char* kHomeAddress = "192.168.60.10";
inline constexpr const char* kPeerAddress = "192.168.60.20";
// A public address of the home side: a sender outside any local network.
inline constexpr const char* kHomePublic = "203.0.113.10";
inline constexpr const char* kHomeInterface = "kvh0";
inline constexpr const char* kPeerInterface = "kvp0";

struct HomeNetwork {
  TestNamespace home{"tr-home"};
  TestNamespace peer{"tr-peer"};

  HomeNetwork() {
    home.exec(std::string("ip link add ") + kHomeInterface + " type veth peer name " + kPeerInterface + " netns " +
              peer.name());
    home.exec(std::string("ip addr add ") + kHomeAddress + "/24 dev " + kHomeInterface + " && ip link set " +
              kHomeInterface + " up && ip route add default via 192.168.60.1 dev " + kHomeInterface +
              " && ip addr add " + kHomePublic + "/24 dev " + kHomeInterface);
    peer.exec(std::string("ip addr add ") + kPeerAddress + "/24 dev " + kPeerInterface + " && ip link set " +
              kPeerInterface + " up && ip route add default via 192.168.60.1 dev " + kPeerInterface);
  }
};

// The peer namespace's name inside the home namespace's process.
inline std::string peerNamespace() {
  const char* name = std::getenv("KORVEL_PEER_NS");
  return name ? name : "";
}

inline bool insideHome() { return std::getenv("KORVEL_PEER_NS") != nullptr; }

}  // namespace korvel::testing
