#pragma once
// A connection's watchdog: while armed, it closes the socket when the time runs out, which ends
// the operation waiting on it with an error. Reads and writes re-arm it at every step that moved
// bytes, so a slow peer that keeps reading is served and a stalled one is dropped.
//
// Lives on the connection's strand with its socket and is used only there.
#include <utility>  // before asio: its awaitable.hpp uses std::exchange without including it
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

namespace korvel::net {

class IoDeadline {
 public:
  IoDeadline(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds ioTimeout);
  ~IoDeadline();
  IoDeadline(const IoDeadline&) = delete;
  IoDeadline& operator=(const IoDeadline&) = delete;

  void arm(std::chrono::milliseconds timeout);
  void armIo() { arm(ioTimeout_); }
  void disarm();

  // A completion condition for asio::async_write and async_read that re-arms the I/O time-out
  // before every partial transfer.
  auto progress() {
    return [this](const boost::system::error_code& ec, std::size_t) -> std::size_t {
      if (ec) return 0;
      armIo();
      return 64 * 1024;
    };
  }

 private:
  struct Shared {
    boost::asio::ip::tcp::socket* socket;
    unsigned generation = 0;
  };
  std::shared_ptr<Shared> shared_;
  boost::asio::steady_timer timer_;
  std::chrono::milliseconds ioTimeout_;
};

}  // namespace korvel::net
