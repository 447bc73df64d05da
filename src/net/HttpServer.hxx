#pragma once
// An HTTP/1.1 server on Boost.Beast that serves one Router on one bound listener, on the
// runtime's io_context. Each accepted connection runs as a coroutine on a strand of its own and
// serves its requests one after the other (keep-alive) until the peer closes it.
//
// Every connection is bounded (ConnectionLimits): a peer that sends no complete header in time,
// stops taking an answer or reading a body, or opens more connections than its share is dropped,
// so idle peers cannot hold the process's descriptors or memory. A PeerFilter, when given,
// closes connections of unwanted peers at accept, before any byte is read.
//
// Stopping closes the listener at once (the port is free when stop() returns); connections that
// were accepted before go on until their peers close them, so a request in progress still gets
// its answer.
#include "net/ConnectionLimits.hxx"
#include "net/ListenSocket.hxx"
#include "net/Router.hxx"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <mutex>

namespace korvel::net {

class HttpServer : public std::enable_shared_from_this<HttpServer> {
 public:
  // Binds and listens at once (connections wait in the queue until start()). Throws BindError.
  static std::shared_ptr<HttpServer> bind(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
                                          std::shared_ptr<const Router> router, ListenOptions options = {},
                                          ConnectionLimits limits = {}, PeerFilter filter = {});

  HttpServer(boost::asio::ip::tcp::acceptor acceptor, std::shared_ptr<const Router> router,
             ConnectionLimits limits = {}, PeerFilter filter = {});
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Starts accepting. Thread-safe; never blocks.
  void start();
  // Closes the listener. Thread-safe, idempotent; never blocks, never throws.
  void stop() noexcept;
  bool listening() const;
  boost::asio::ip::tcp::endpoint localEndpoint() const;

 private:
  void acceptNext();
  // Filters and counts a new connection, and serves it when it is admitted.
  void admit(boost::asio::ip::tcp::socket socket);

  mutable std::mutex mutex_;  // guards acceptor_ between the accept loop and stop()
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::endpoint endpoint_;
  std::shared_ptr<const Router> router_;
  ConnectionLimits limits_;
  PeerFilter filter_;
  std::shared_ptr<ConnectionBook> book_;
};

// Serves HTTP requests on one connected socket with the router until the connection ends.
// Never throws; the socket is closed when it returns.
boost::asio::awaitable<void> serveHttpConnection(boost::asio::ip::tcp::socket socket,
                                                 std::shared_ptr<const Router> router, ConnectionLimits limits = {});

}  // namespace korvel::net
