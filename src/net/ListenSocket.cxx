/*
 * Turns numeric host and port text into endpoints and endpoints into listening TCP acceptors, and
 * formats endpoints and bind failures as text. Failures of either conversion leave as a BindError
 * that pairs the address text with the cause.
 */
#include "net/ListenSocket.hxx"

#include "net/AddressText.hxx"

#include <algorithm>
#include <netdb.h>

namespace korvel::net {

namespace ip = boost::asio::ip;

std::string bindFailureText(std::string_view address, std::string_view cause) {
  std::string text = "Failed to bind socket to ";
  text += address;
  text += ": ";
  text += cause;
  return text;
}

namespace {
template <class Endpoint>
std::string anyEndpointText(const Endpoint& endpoint) {
  const auto address = endpoint.address();
  const auto host = address.is_v6() ? "[" + addressText(address) + "]" : addressText(address);
  return host + ":" + std::to_string(endpoint.port());
}
}  // namespace

std::string endpointText(const ip::tcp::endpoint& endpoint) { return anyEndpointText(endpoint); }
std::string endpointText(const ip::udp::endpoint& endpoint) { return anyEndpointText(endpoint); }

ip::tcp::acceptor listenTcp(boost::asio::io_context& io, const ip::tcp::endpoint& endpoint, ListenOptions options) {
  ip::tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Address reuse affects only a later bind, so it has to be set first. Each step runs only while
  // ec is clear, so the error thrown below is that of the first step that failed.
  if (!ec && options.reuseAddress) acceptor.set_option(ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(ip::tcp::acceptor::max_listen_connections, ec);
  if (ec) throw BindError(endpointText(endpoint), ec.message());
  return acceptor;
}

ip::tcp::endpoint numericEndpoint(std::string_view host, std::string_view port) {
  const std::string address = std::string(host) + ":" + std::string(port);
  boost::system::error_code ec;
  const auto ip = ip::make_address(std::string(host), ec);
  if (ec) throw BindError(address, gai_strerror(EAI_NONAME));
  // The five-digit limit keeps stoul from overflowing: "+80" and "" fail here, "65536" passes here
  // but fails the range check below, and "0" is accepted as port 0.
  const bool digits = !port.empty() && port.size() <= 5 &&
                      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  const unsigned long value = digits ? std::stoul(std::string(port)) : 0;
  if (!digits || value > 65535) throw BindError(address, gai_strerror(EAI_SERVICE));
  return ip::tcp::endpoint(ip, static_cast<unsigned short>(value));
}

}  // namespace korvel::net
