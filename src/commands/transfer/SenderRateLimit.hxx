#pragma once
// At most a few answers per second to each sender address, so a flood of searches (or searches
// with a forged sender aimed at a victim) gets a trickle of answers. Not thread-safe: the
// responder uses it on its strand only.
#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <map>

namespace korvel::transfer {

class SenderRateLimit {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr int kAnswersPerSecond = 3;
  // Senders remembered at once; beyond it the oldest windows are forgotten.
  static constexpr std::size_t kSendersKept = 1024;

  // Whether one more answer to `sender` fits in its current one-second window; counts it.
  bool allow(const boost::asio::ip::address& sender, TimePoint now);

 private:
  struct Window {
    TimePoint start;
    int answers = 0;
  };
  std::map<boost::asio::ip::address, Window> windows_;
};

}  // namespace korvel::transfer
