#pragma once
// The bounds every HTTP server of Korvel holds to, so a peer on the network cannot exhaust the
// process's file descriptors, memory or threads by opening connections and leaving them idle:
// time-outs for a request header and for a read or write that makes no progress, caps on the
// connections open at once per peer address and in total, and a cap on the bytes buffered per
// connection.
#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace korvel::net {

struct ConnectionLimits {
  // From the first byte awaited to the end of the header; also the keep-alive idle time.
  std::chrono::milliseconds headerTimeout{std::chrono::seconds(10)};
  // The longest time a read of a body or a write of an answer may go without moving a byte.
  std::chrono::milliseconds ioTimeout{std::chrono::seconds(20)};
  std::size_t perPeer = 16;
  // Connections from loopback peers (the interface itself reading tags through the server) are
  // counted on their own, so remote peers filling the total never lock this computer out.
  std::size_t perLoopbackPeer = 64;
  std::size_t total = 128;
  // The fair share: the last `reserve` places of the total go only to a peer that holds fewer
  // than `fairShare` connections, so a few addresses at their caps never lock the others out.
  std::size_t reserve = 48;
  std::size_t fairShare = 4;
  std::size_t bufferBytes = 80 * 1024;  // the header limit is 64 KiB
  // Peers counted apart like loopback (the renderer the user chose); asked at every accept.
  std::function<bool(const boost::asio::ip::address&)> reserved;
};

// Decides at accept, before a byte is read, whether a peer may connect at all.
using PeerFilter = std::function<bool(const boost::asio::ip::address&)>;

// Counts the open connections by peer. Thread-safe.
class ConnectionBook : public std::enable_shared_from_this<ConnectionBook> {
 public:
  explicit ConnectionBook(const ConnectionLimits& limits) : limits_(limits) {}

  // Held while a connection is open; releasing it frees its place.
  class Ticket {
   public:
    Ticket(std::shared_ptr<ConnectionBook> book, boost::asio::ip::address peer)
        : book_(std::move(book)), peer_(std::move(peer)) {}
    ~Ticket() { book_->release(peer_); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

   private:
    std::shared_ptr<ConnectionBook> book_;
    boost::asio::ip::address peer_;
  };

  // A ticket, or nothing when the peer or the server is at its cap, or the server is down to its
  // reserve and the peer holds its fair share already.
  std::unique_ptr<Ticket> admit(const boost::asio::ip::address& peer);
  std::size_t open() const;

 private:
  void release(const boost::asio::ip::address& peer);
  bool countedApart(const boost::asio::ip::address& peer) const;

  ConnectionLimits limits_;
  mutable std::mutex mutex_;
  std::map<boost::asio::ip::address, std::size_t> byPeer_;
  std::map<boost::asio::ip::address, bool> apart_;  // of the peers with open connections
  std::size_t remote_ = 0;
};

}  // namespace korvel::net
