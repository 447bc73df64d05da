#pragma once
// Binding listening sockets, with the bind's failure carried as an exception whose text is the
// system's (or the resolver's) description of the fault.
#include <utility>  // before asio: its awaitable.hpp uses std::exchange without including it
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvel::net {

// A bind, listen or address resolution that failed. what() is the system's text of the fault
// alone; address() is the address text that was to be bound.
class BindError : public std::runtime_error {
 public:
  BindError(std::string address, const std::string& cause) : std::runtime_error(cause), address_(std::move(address)) {}
  const std::string& address() const noexcept { return address_; }

 private:
  std::string address_;
};

// "Failed to bind socket to {address}: {cause}".
std::string bindFailureText(std::string_view address, std::string_view cause);

// "a.b.c.d:port" or "[v6]:port".
std::string endpointText(const boost::asio::ip::tcp::endpoint& endpoint);
std::string endpointText(const boost::asio::ip::udp::endpoint& endpoint);

struct ListenOptions {
  bool reuseAddress = false;
};

// Opens, binds and listens. Throws BindError. Does not block.
boost::asio::ip::tcp::acceptor listenTcp(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
                                         ListenOptions options = {});

// A numeric host and port text (no name lookup, so it never blocks) as an endpoint. The port text
// must be decimal digits only. Throws BindError with the resolver's text.
boost::asio::ip::tcp::endpoint numericEndpoint(std::string_view host, std::string_view port);

}  // namespace korvel::net
