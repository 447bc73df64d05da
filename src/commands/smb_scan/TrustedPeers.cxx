/*
 * Keeps each peer's latest vouch time under one mutex; an expired entry is no longer trusted but
 * stays in the map until the size limit pushes it out.
 */
#include "commands/smb_scan/TrustedPeers.hxx"

#include <algorithm>

namespace korvel::smb_scan {

void TrustedPeers::vouch(const boost::asio::ip::address& peer, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  seen_[peer] = now;
  while (seen_.size() > kMostPeers) {
    auto oldest =
        std::min_element(seen_.begin(), seen_.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    seen_.erase(oldest);
  }
}

bool TrustedPeers::trusted(const boost::asio::ip::address& peer, Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  auto it = seen_.find(peer);
  // The limit is inclusive: a vouch exactly 15 minutes old still counts.
  return it != seen_.end() && now - it->second <= kLasts;
}

}  // namespace korvel::smb_scan
