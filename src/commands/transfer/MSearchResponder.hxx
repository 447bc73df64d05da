#pragma once
// Answers SSDP searches for the export service while the export server runs: a UDP socket on
// port 1900 (address reuse on, so a replacing responder can bind beside the old one) that
// answers every datagram beginning "M-SEARCH" and naming the export service or "ssdp:all" with
// one unicast reply carrying the export's address and the run's UUID. The pairing code is never
// in a reply: it reaches a peer only through the person. Only senders on loopback, link-local and
// private addresses are answered, at most a few times a second each (SenderRateLimit), so the
// responder cannot be aimed at an address outside the local network.
//
// On Linux a socket receives multicast datagrams only for groups joined on the host, so the
// responder joins 239.255.255.250 on the interface of the local address.
//
// Its progress and failures are console lines beginning "MSearch: "; nothing reaches the caller.
#include "commands/transfer/SenderRateLimit.hxx"
#include "net/ExportServiceType.hxx"

#include <utility>  // before asio: its awaitable.hpp uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvel::transfer {

class MSearchResponder : public std::enable_shared_from_this<MSearchResponder> {
 public:
  struct Config {
    boost::asio::ip::address_v4 localAddress;  // in the LOCATION, and the interface that joins the group
    std::uint16_t port = 41235;                // the export server's port
    std::string uuid;
    std::uint16_t ssdpPort = 1900;
  };

  // Spawns the responder's task on the io_context; its set-up runs when the task first runs.
  static std::shared_ptr<MSearchResponder> spawn(boost::asio::io_context& io, Config config);
  MSearchResponder(boost::asio::io_context& io, Config config);

  // Ends the task at its next wait and closes the socket. Thread-safe, never blocks.
  void stop();

  // Whether a datagram is a search that the responder answers (byte comparisons only).
  static bool matches(std::string_view datagram);
  // The reply datagram.
  static std::string reply(std::string_view address, std::uint16_t port, std::string_view uuid);
  // Whether a sender may be answered at all: loopback, link-local and private addresses only.
  static bool answersSender(const boost::asio::ip::address& sender);

 private:
  boost::asio::awaitable<void> run();

  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::udp::socket socket_;
  Config config_;
  SenderRateLimit rateLimit_;
  std::atomic<bool> stopped_{false};
};

}  // namespace korvel::transfer
