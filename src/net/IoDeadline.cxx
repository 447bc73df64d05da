/*
 * Closes a socket once its time runs out. The pending handler shares a small state block that
 * outlives the object and tells it whether its wait still counts.
 */
#include "net/IoDeadline.hxx"

namespace korvel::net {

IoDeadline::IoDeadline(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds ioTimeout)
    : shared_(std::make_shared<Shared>(Shared{&socket})), timer_(socket.get_executor()), ioTimeout_(ioTimeout) {}

IoDeadline::~IoDeadline() {
  // A handler already queued finds no socket any more.
  shared_->socket = nullptr;
  timer_.cancel();
}

void IoDeadline::arm(std::chrono::milliseconds timeout) {
  // Cancelling cannot recall a handler already queued as expired, so each wait remembers its
  // number: after a re-arm from 1 to 2, handler 1 returns without closing.
  const unsigned generation = ++shared_->generation;
  timer_.expires_after(timeout);
  timer_.async_wait([shared = shared_, generation](const boost::system::error_code& ec) {
    if (ec || !shared->socket || shared->generation != generation) return;
    boost::system::error_code ignored;
    shared->socket->close(ignored);
  });
}

void IoDeadline::disarm() {
  ++shared_->generation;
  timer_.cancel();
}

}  // namespace korvel::net
