#pragma once
// The set-up of the two UDP sockets that speak SSDP: the listener that answers searches for the
// export service and the socket that sends Korvel's own search and receives its answers. Does not
// block; never throws but for memory.
#include <utility>  // before asio: its awaitable.hpp uses std::exchange without including it
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string_view>

namespace korvel::net {

// 239.255.255.250:1900, where searches are sent.
const boost::asio::ip::udp::endpoint& ssdpMulticastEndpoint();

// What a set-up did: `error` when the socket could not be opened or bound (`step` is "socket" or
// "bind", and the socket is closed again); `optionError` when only its multicast option failed,
// which leaves the socket usable.
struct SsdpSocketSetup {
  std::string_view step;
  boost::system::error_code error;
  boost::system::error_code optionError;
};

// Binds `socket` to `port` on every address with address reuse on, so that a replacing listener
// binds beside the old one, and joins the group on the interface of `interfaceAddress`: Linux
// delivers a multicast search only to a socket whose group is joined on the host.
SsdpSocketSetup openSsdpListener(boost::asio::ip::udp::socket& socket, boost::asio::ip::address_v4 interfaceAddress,
                                 std::uint16_t port);

// Binds `socket` to `local` and limits its multicast datagrams to two hops, which reaches the
// devices of a home network and nothing beyond.
SsdpSocketSetup openSsdpSearcher(boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp::endpoint& local);

}  // namespace korvel::net
