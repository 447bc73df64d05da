#include "net/HttpServer.hxx"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <chrono>
#include <limits>

namespace korvel::net {

namespace asio = boost::asio;
using asio::use_awaitable;
using asio::ip::tcp;

namespace {

constexpr std::size_t kHeaderLimit = 64 * 1024;
// A connection that ends while the peer may still be sending reads and drops what comes, so the
// peer gets the answer instead of a reset; this bounds that.
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

asio::awaitable<void> lingeringClose(tcp::socket& socket) {
  boost::system::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  asio::steady_timer timer(socket.get_executor(), kLingerTime);
  timer.async_wait([&socket](boost::system::error_code waitError) {
    if (!waitError) {
      boost::system::error_code ignored;
      socket.cancel(ignored);
    }
  });
  std::array<char, 16384> sink;
  std::size_t total = 0;
  while (total < kLingerBytes) {
    boost::system::error_code readError;
    const auto n = co_await socket.async_read_some(asio::buffer(sink), asio::redirect_error(use_awaitable, readError));
    if (readError) break;
    total += n;
  }
  timer.cancel();
  socket.close(ec);
}

}  // namespace

std::shared_ptr<HttpServer> HttpServer::bind(asio::io_context& io, const tcp::endpoint& endpoint,
                                             std::shared_ptr<const Router> router, ListenOptions options,
                                             ConnectionLimits limits, PeerFilter filter) {
  return std::make_shared<HttpServer>(listenTcp(io, endpoint, options), std::move(router), limits, std::move(filter));
}

HttpServer::HttpServer(tcp::acceptor acceptor, std::shared_ptr<const Router> router, ConnectionLimits limits,
                       PeerFilter filter)
    : acceptor_(std::move(acceptor)),
      router_(std::move(router)),
      limits_(limits),
      filter_(std::move(filter)),
      book_(std::make_shared<ConnectionBook>(limits)) {
  boost::system::error_code ec;
  endpoint_ = acceptor_.local_endpoint(ec);
}

void HttpServer::start() { acceptNext(); }

void HttpServer::acceptNext() {
  std::lock_guard lock(mutex_);
  if (!acceptor_.is_open()) return;
  auto& io = static_cast<asio::io_context&>(acceptor_.get_executor().context());
  acceptor_.async_accept(
      asio::make_strand(io), [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) return;
        if (!ec) {
          self->admit(std::move(socket));
          self->acceptNext();
          return;
        }
        // Other accept errors (too many open files, a connection reset in the queue) concern one
        // connection only; the listener goes on after a pause, so a lasting one does not spin.
        auto pause = std::make_shared<asio::steady_timer>(self->acceptor_.get_executor(), kAcceptPause);
        pause->async_wait([self, pause](boost::system::error_code) { self->acceptNext(); });
      });
}

void HttpServer::admit(tcp::socket socket) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec).address();
  if (ec || (filter_ && !filter_(peer))) return;  // closed unread
  auto ticket = book_->admit(peer);
  if (!ticket) return;  // the peer or the server is at its cap: closed at once
  const auto executor = socket.get_executor();
  asio::co_spawn(
      executor,
      [socket = std::move(socket), router = router_, limits = limits_,
       ticket = std::shared_ptr<ConnectionBook::Ticket>(std::move(ticket))]() mutable -> asio::awaitable<void> {
        co_await serveHttpConnection(std::move(socket), std::move(router), limits);
      },
      asio::detached);
}

void HttpServer::stop() noexcept {
  std::lock_guard lock(mutex_);
  boost::system::error_code ec;
  acceptor_.close(ec);
}

bool HttpServer::listening() const {
  std::lock_guard lock(mutex_);
  return acceptor_.is_open();
}

tcp::endpoint HttpServer::localEndpoint() const { return endpoint_; }

asio::awaitable<void> serveHttpConnection(tcp::socket socket, std::shared_ptr<const Router> router,
                                          ConnectionLimits limits) {
  boost::beast::flat_buffer buffer(limits.bufferBytes);
  IoDeadline deadline(socket, limits.ioTimeout);
  bool linger = false;
  try {
    for (;;) {
      http::request_parser<http::empty_body> parser;
      parser.header_limit(kHeaderLimit);
      // Each handler sets the limit of the bodies it reads. (Beast 1.74 compares a Content-Length
      // with an absent limit as "greater", so "no limit" is the largest number.)
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      boost::system::error_code readError;
      // The whole header, from the wait for its first byte, within the header time-out: an idle
      // keep-alive connection and one that trickles a header in both end then.
      deadline.arm(limits.headerTimeout);
      co_await http::async_read_header(socket, buffer, parser, asio::redirect_error(use_awaitable, readError));
      deadline.disarm();
      if (readError) {
        if (!socket.is_open()) break;  // timed out
        if (readError != http::error::end_of_stream && readError != asio::error::eof &&
            readError != asio::error::connection_reset && readError != asio::error::operation_aborted) {
          // A request that does not parse gets a plain 400 and the connection ends.
          http::response<http::string_body> bad(http::status::bad_request, 11);
          bad.set(http::field::content_type, kTextPlain);
          bad.body() = "Bad request: " + readError.message();
          bad.keep_alive(false);
          bad.prepare_payload();
          boost::system::error_code writeError;
          deadline.armIo();
          co_await http::async_write(socket, bad, asio::redirect_error(use_awaitable, writeError));
          deadline.disarm();
          linger = true;
        }
        break;
      }

      HttpRequest request(socket, deadline, buffer, parser);
      const bool head = request.method() == http::verb::head;
      HttpResponder responder(socket, deadline, request.header().version(), request.keepAlive(), head);
      try {
        co_await router->serve(request, responder);
      } catch (const std::exception&) {
        // A handler that failed before answering gets a 500 below; one that failed in the middle
        // of its answer ends the connection.
      }
      if (!responder.started()) {
        responder.closeAfter();
        co_await responder.sendStatus(http::status::internal_server_error);
      }
      if (!responder.complete()) break;  // an answer that broke off ends the connection
      if (!request.bodyRead()) {
        // The body that nobody read still stands between this request and the next one.
        linger = true;
        break;
      }
      if (!responder.keepAlive()) {
        linger = true;
        break;
      }
    }
  } catch (const std::exception&) {
    linger = false;
  }
  boost::system::error_code ec;
  if (linger && socket.is_open()) {
    try {
      co_await lingeringClose(socket);
    } catch (const std::exception&) {
    }
  }
  socket.close(ec);
}

}  // namespace korvel::net
