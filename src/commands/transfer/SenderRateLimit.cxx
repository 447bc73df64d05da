/*
 * Gives each sender a fixed one-second window in a map; windows that have run out are swept only
 * when a new sender meets a full map.
 */
#include "commands/transfer/SenderRateLimit.hxx"

namespace korvel::transfer {

bool SenderRateLimit::allow(const boost::asio::ip::address& sender, TimePoint now) {
  constexpr auto kWindow = std::chrono::seconds(1);
  if (windows_.size() >= kSendersKept && !windows_.contains(sender)) {
    std::erase_if(windows_, [&](const auto& entry) { return now - entry.second.start >= kWindow; });
    if (windows_.size() >= kSendersKept) return false;  // that many senders within a second: a flood
  }
  Window& window = windows_[sender];
  // Zero answers marks an entry that operator[] has just made, whose start means nothing yet.
  if (window.answers == 0 || now - window.start >= kWindow) window = Window{now, 0};
  if (window.answers >= kAnswersPerSecond) return false;
  ++window.answers;
  return true;
}

}  // namespace korvel::transfer
