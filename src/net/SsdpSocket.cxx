/*
 * Prepares UDP sockets for SSDP: a listener that joins the multicast group on one interface, and a
 * searcher bound to a given local endpoint. Both share the open-and-bind step, whose failure ends
 * the setup with the socket closed.
 */
#include "net/SsdpSocket.hxx"

#include <boost/asio/ip/multicast.hpp>

namespace korvel::net {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

const auto kSsdpGroup = asio::ip::make_address_v4("239.255.255.250");

// Opens and binds; a failure closes the socket again and names its step.
SsdpSocketSetup openAndBind(udp::socket& socket, const udp::endpoint& local, bool reuseAddress) {
  SsdpSocketSetup setup;
  socket.open(udp::v4(), setup.error);
  if (setup.error) {
    setup.step = "socket";
    return setup;
  }
  boost::system::error_code ignored;
  // Must precede bind to have an effect. Its own failure is ignored, since the result of bind
  // decides.
  if (reuseAddress) socket.set_option(udp::socket::reuse_address(true), ignored);
  socket.bind(local, setup.error);
  if (setup.error) {
    setup.step = "bind";
    socket.close(ignored);
  }
  return setup;
}

}  // namespace

const udp::endpoint& ssdpMulticastEndpoint() {
  static const udp::endpoint endpoint(kSsdpGroup, 1900);
  return endpoint;
}

SsdpSocketSetup openSsdpListener(udp::socket& socket, asio::ip::address_v4 interfaceAddress, std::uint16_t port) {
  auto setup = openAndBind(socket, udp::endpoint(asio::ip::address_v4::any(), port), true);
  // A failed join is reported in optionError only; the socket stays open and bound.
  if (!setup.error) socket.set_option(asio::ip::multicast::join_group(kSsdpGroup, interfaceAddress), setup.optionError);
  return setup;
}

SsdpSocketSetup openSsdpSearcher(udp::socket& socket, const udp::endpoint& local) {
  auto setup = openAndBind(socket, local, false);
  // A hop limit of 2 lets searches cross at most one router.
  if (!setup.error) socket.set_option(asio::ip::multicast::hops(2), setup.optionError);
  return setup;
}

}  // namespace korvel::net
