/*
 * Answers UDP searches with a reply that points to the export's download path. `spawn` starts
 * `run` on a strand; `run` opens the socket, then receives one datagram at a time and replies to
 * those that pass the sender, content and rate checks. `stop` sets a flag and posts the close to
 * the same strand, so the socket is not closed while `run` is executing on another thread.
 */
#include "commands/transfer/MSearchResponder.hxx"

#include "net/ConsoleLine.hxx"
#include "base/Utf8.hxx"
#include "net/LocalAddresses.hxx"
#include "net/SsdpSocket.hxx"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>

namespace korvel::transfer {

namespace asio = boost::asio;
using asio::ip::udp;
using net::printErr;
using net::printOut;

std::shared_ptr<MSearchResponder> MSearchResponder::spawn(asio::io_context& io, Config config) {
  auto responder = std::make_shared<MSearchResponder>(io, std::move(config));
  // The lambda holds a shared pointer, so the responder outlives its coroutine even if the caller
  // drops the returned one.
  asio::co_spawn(
      responder->strand_, [responder]() { return responder->run(); }, asio::detached);
  return responder;
}

MSearchResponder::MSearchResponder(asio::io_context& io, Config config)
    : strand_(asio::make_strand(io)), socket_(strand_), config_(std::move(config)) {}

void MSearchResponder::stop() {
  stopped_ = true;
  // Closing ends a pending receive with an error, which wakes `run`; `self` keeps the object alive
  // until then.
  asio::post(strand_, [self = shared_from_this()] {
    boost::system::error_code ec;
    self->socket_.close(ec);
  });
}

bool MSearchResponder::matches(std::string_view datagram) {
  if (!base::isValidUtf8(datagram)) return false;
  return datagram.size() >= 8 && datagram.starts_with("M-SEARCH") &&
         (datagram.find(net::kExportServiceType) != std::string_view::npos ||
          datagram.find("ssdp:all") != std::string_view::npos);
}

bool MSearchResponder::answersSender(const asio::ip::address& sender) { return net::isLocalNetworkPeer(sender); }

std::string MSearchResponder::reply(std::string_view address, std::uint16_t port, std::string_view uuid) {
  std::string text = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=60\r\nLOCATION: http://";
  text += address;
  text += ":" + std::to_string(port) + "/download/db\r\nST: ";
  text += net::kExportServiceType;
  text += "\r\nUSN: uuid:";
  text += uuid;
  text += "::";
  text += net::kExportServiceType;
  text += "\r\nEXT:\r\n\r\n";
  return text;
}

asio::awaitable<void> MSearchResponder::run() {
  // `stop` may come before the task first runs; opening the socket then would undo its close.
  if (stopped_) co_return;
  const auto setup = net::openSsdpListener(socket_, config_.localAddress, config_.ssdpPort);
  if (setup.error) {
    printErr("MSearch: " + std::string(setup.step) + " failed: " + setup.error.message());
    co_return;
  }
  // A failed join is not fatal: searches sent directly to this host can still arrive.
  if (setup.optionError) printErr("MSearch: join failed: " + setup.optionError.message());
  printOut("MSearch: listening on 0.0.0.0:" + std::to_string(config_.ssdpPort));

  const std::string address = config_.localAddress.to_string();
  std::array<char, 2048> buffer{};
  boost::system::error_code ec;
  while (!stopped_) {
    udp::endpoint sender;
    const auto n = co_await socket_.async_receive_from(asio::buffer(buffer), sender,
                                                       asio::redirect_error(asio::use_awaitable, ec));
    if (stopped_ || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) break;
    if (ec) {
      printErr("MSearch: recv error: " + ec.message());
      continue;
    }
    if (!answersSender(sender.address()) || !matches(std::string_view(buffer.data(), n))) continue;
    // Checked last, so datagrams that are not searches use up none of the sender's allowance.
    if (!rateLimit_.allow(sender.address(), std::chrono::steady_clock::now())) continue;
    // Named because the send refers to these bytes without copying them; they must live until it
    // completes.
    const auto datagram = reply(address, config_.port, config_.uuid);
    co_await socket_.async_send_to(asio::buffer(datagram), sender, asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace korvel::transfer
