#pragma once
// This computer's network addresses as the system lists them (getifaddrs) and the two choices
// made from them: the local-network IPv4 address to announce, and the address of the interface
// that carries the default route. Each function does one system query and blocks only for it.
#include <boost/asio/ip/address.hpp>

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::net {

// A system query that failed; what() is "An error occurred executing the underlying strategy
// error." followed by a line feed and the system's message.
class InterfaceQueryError : public std::runtime_error {
 public:
  explicit InterfaceQueryError(int systemError);
};

// No address of the wanted kind; what() names what was missing.
class NoAddressFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every unicast address of every interface, whatever its kind or state (loopback, link-local and
// virtual interfaces included), each distinct address once (zone indexes dropped), IPv4 before
// IPv6, each family in ascending numeric order. Throws InterfaceQueryError.
std::vector<boost::asio::ip::address> listLocalAddresses();

// The preferred local-network IPv4 address: 192.168.0.0/16, then 172.16.0.0/12, then 10.0.0.0/8,
// the lowest address within the first class present. Throws NoAddressFound("No LAN IP found").
boost::asio::ip::address_v4 pickLanIpv4(std::span<const boost::asio::ip::address> addresses);
// The same over listLocalAddresses(); also throws its InterfaceQueryError.
boost::asio::ip::address_v4 pickLanIpv4();

// The first IPv4 address of the first interface that carries a default route (a row of the IPv4
// route table with destination 0.0.0.0). Throws NoAddressFound("The Local IP Address wasn't
// available in the network interfaces list/table") or InterfaceQueryError.
boost::asio::ip::address_v4 defaultRouteIpv4();

// Loopback, link-local and private-network addresses (10/8, 172.16/12, 192.168/16, fc00::/7,
// IPv4-mapped ones by their IPv4 form): the computer itself and the devices of its local
// network. Never throws.
bool isLocalNetworkPeer(const boost::asio::ip::address& address);

// The interface names of the default routes in a text in the form of /proc/net/route.
std::vector<std::string> defaultRouteInterfaces(const std::string& routeTable);

}  // namespace korvel::net
