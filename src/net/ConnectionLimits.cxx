#include "net/ConnectionLimits.hxx"

namespace korvel::net {

namespace {
bool isLoopback(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).is_loopback();
  return address.is_loopback();
}
}  // namespace

std::unique_ptr<ConnectionBook::Ticket> ConnectionBook::admit(const boost::asio::ip::address& peer) {
  std::lock_guard lock(mutex_);
  const bool loopback = isLoopback(peer);
  auto& count = byPeer_[peer];
  const bool full = loopback ? count >= limits_.perLoopbackPeer : count >= limits_.perPeer || remote_ >= limits_.total;
  if (full) {
    if (count == 0) byPeer_.erase(peer);
    return nullptr;
  }
  ++count;
  if (!loopback) ++remote_;
  return std::make_unique<Ticket>(shared_from_this(), peer);
}

void ConnectionBook::release(const boost::asio::ip::address& peer) {
  std::lock_guard lock(mutex_);
  auto it = byPeer_.find(peer);
  if (it == byPeer_.end()) return;
  if (!isLoopback(peer)) --remote_;
  if (--it->second == 0) byPeer_.erase(it);
}

std::size_t ConnectionBook::open() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [_, count] : byPeer_) n += count;
  return n;
}

}  // namespace korvel::net
