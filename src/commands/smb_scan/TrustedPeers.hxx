#pragma once
// The peers that proved they hold the SMB proxy's secret (a renderer given a track, the player):
// their connections are counted apart from everyone else's, so addresses without the secret
// filling the shared places never lock out the renderer that plays. A vouch lasts a quarter of an
// hour; at most kMostPeers are kept, the oldest dropped first. Thread-safe, never blocks for long.
#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>

namespace korvel::smb_scan {

class TrustedPeers {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMostPeers = 32;
  static constexpr std::chrono::minutes kLasts{15};

  // Records that `peer` made a request with the secret just now.
  void vouch(const boost::asio::ip::address& peer, Clock::time_point now = Clock::now());
  // Whether `peer` made one within kLasts.
  bool trusted(const boost::asio::ip::address& peer, Clock::time_point now = Clock::now()) const;

 private:
  mutable std::mutex mutex_;
  std::map<boost::asio::ip::address, Clock::time_point> seen_;
};

}  // namespace korvel::smb_scan
