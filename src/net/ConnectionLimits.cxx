/*
 * Counts open connections per peer under one mutex: admit takes a place and returns a ticket,
 * whose destructor gives it back through release. Peers counted apart stay out of `remote_`, the
 * number held against the total.
 */
#include "net/ConnectionLimits.hxx"

namespace korvel::net {

namespace {
bool isLoopback(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).is_loopback();
  return address.is_loopback();
}
}  // namespace

bool ConnectionBook::countedApart(const boost::asio::ip::address& peer) const {
  if (isLoopback(peer)) return true;
  try {
    return limits_.reserved && limits_.reserved(peer);
  } catch (...) {
    // A hook that throws leaves the peer under the ordinary limits.
    return false;
  }
}

std::unique_ptr<ConnectionBook::Ticket> ConnectionBook::admit(const boost::asio::ip::address& peer) {
  // asked before the lock: the hook may take locks of its own
  const bool apartNow = countedApart(peer);
  std::lock_guard lock(mutex_);
  auto& count = byPeer_[peer];
  // a peer keeps the bucket it opened its first connection in until its last one closes
  const bool apart = count == 0 ? apartNow : apart_[peer];
  const std::size_t free = limits_.total > remote_ ? limits_.total - remote_ : 0;
  // With the default limits, once 80 remote places are taken 48 are free, so a peer holding 4 is
  // refused and one holding 3 still gets in.
  const bool full =
      apart ? count >= limits_.perLoopbackPeer
            : count >= limits_.perPeer || free == 0 || (free <= limits_.reserve && count >= limits_.fairShare);
  if (full) {
    // The lookup above created this entry; a refused peer must not leave it behind.
    if (count == 0) byPeer_.erase(peer);
    return nullptr;
  }
  if (count == 0) apart_[peer] = apart;
  ++count;
  if (!apart) ++remote_;
  return std::make_unique<Ticket>(shared_from_this(), peer);
}

void ConnectionBook::release(const boost::asio::ip::address& peer) {
  std::lock_guard lock(mutex_);
  auto it = byPeer_.find(peer);
  if (it == byPeer_.end()) return;
  if (!apart_[peer]) --remote_;
  if (--it->second == 0) {
    byPeer_.erase(it);
    apart_.erase(peer);
  }
}

std::size_t ConnectionBook::open() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [_, count] : byPeer_) n += count;
  return n;
}

}  // namespace korvel::net
