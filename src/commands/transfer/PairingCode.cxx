/*
 * Keeps the current four-digit pairing code and limits guessing. `check` counts wrong codes per
 * peer and over all peers; when either count reaches its limit, `lockOut` draws a new code and
 * starts a pause for that peer or for everyone. One mutex guards the code, the counts and the
 * observer, and `countOf` and `lockOut` rely on `check` holding it.
 */
#include "commands/transfer/PairingCode.hxx"

#include "net/SecretToken.hxx"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace korvel::transfer {

std::string PairingCode::draw() {
  // Words at or above the largest multiple of 10,000 are drawn again, so no code is likelier.
  constexpr std::uint32_t kLimit = 4294960000u;  // 429,496 x 10,000
  std::uint32_t word;
  do word = net::randomWord();
  while (word >= kLimit);
  char text[8];
  // Zero-padded so that a code has four digits: the word 1230042 leaves 42 and gives "0042".
  std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(word % 10000));
  return text;
}

PairingCode::PairingCode(Clock clock) : clock_(std::move(clock)), code_(draw()) {}

void PairingCode::observe(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::string PairingCode::current() const {
  std::lock_guard lock(mutex_);
  return code_;
}

namespace {
std::chrono::seconds wholeSecondsLeft(std::chrono::steady_clock::duration left) {
  if (left <= left.zero()) return std::chrono::seconds{0};
  // Rounded up, so a peer told to wait is not sent back early: 1.2 s left becomes 2.
  return std::chrono::ceil<std::chrono::seconds>(left);
}
}  // namespace

std::chrono::seconds PairingCode::lockoutLeft(const std::string& peer) const {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  auto until = everyone_.lockedUntil;
  // Looks up without adding an entry; an unknown peer at a full table is judged by the shared
  // `overflow_` count, as in `countOf`.
  if (auto found = peers_.find(peer); found != peers_.end())
    until = std::max(until, found->second.lockedUntil);
  else if (peers_.size() >= kPeersKept)
    until = std::max(until, overflow_.lockedUntil);
  return wholeSecondsLeft(until - now);
}

PairingCode::Count& PairingCode::countOf(const std::string& peer, TimePoint now) {
  if (auto found = peers_.find(peer); found != peers_.end()) return found->second;
  if (peers_.size() >= kPeersKept) {
    // forget the addresses that neither guessed against the code in force nor are locked out
    std::erase_if(peers_, [&](const auto& entry) {
      // An entry with past lock-outs stays, since dropping it would restart that peer at the
      // shortest pause.
      return entry.second.wrongCodes == 0 && entry.second.lockedUntil <= now && entry.second.lockouts == 0;
    });
    if (peers_.size() >= kPeersKept) return overflow_;
  }
  return peers_[peer];
}

std::chrono::seconds PairingCode::lockOut(Count& count, TimePoint now) {
  code_ = draw();
  // a new code: the wrong codes offered against the old one no longer count anywhere
  for (auto& entry : peers_) entry.second.wrongCodes = 0;
  overflow_.wrongCodes = 0;
  everyone_.wrongCodes = 0;
  // The pause doubles with each earlier lock-out: 0, 1 and 2 give 1, 2 and 4 times
  // `kFirstLockout`, up to `kLongestLockout`. The shift stops at 10 to keep the factor from
  // overflowing.
  const auto lockout = std::min(kLongestLockout, kFirstLockout * (1 << std::min(count.lockouts, 10)));
  ++count.lockouts;
  count.lockedUntil = now + lockout;
  return lockout;
}

PairingCode::Verdict PairingCode::check(std::optional<std::string_view> offered, const std::string& peer) {
  std::optional<std::string> redrawn;
  std::chrono::seconds lockout{0};
  Observer observer;
  Verdict verdict;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (now < everyone_.lockedUntil) return Verdict::LockedOut;
    Count& count = countOf(peer, now);
    // Tested before the code is compared, so even the right code is refused during a pause.
    if (now < count.lockedUntil) return Verdict::LockedOut;
    if (!offered) return Verdict::Missing;
    if (net::equalInConstantTime(*offered, code_)) {
      count.lockouts = 0;
      everyone_.lockouts = 0;
      return Verdict::Accepted;
    }
    verdict = Verdict::Wrong;
    ++count.wrongCodes;
    ++everyone_.wrongCodes;
    // If both limits are reached at once, the pause falls on the peer alone.
    if (count.wrongCodes >= kWrongCodesBeforeRedraw)
      lockout = lockOut(count, now);
    else if (everyone_.wrongCodes >= kWrongCodesForAll)
      lockout = lockOut(everyone_, now);
    if (lockout.count() > 0) {
      verdict = Verdict::LockedOut;
      redrawn = code_;
      observer = observer_;
    }
  }
  // The observer runs on a copy after the mutex is released, so it can call `current` without
  // deadlock.
  if (redrawn) {
    if (observer.redrawn) observer.redrawn(*redrawn);
    if (observer.lockedOut) observer.lockedOut(lockout);
  }
  return verdict;
}

}  // namespace korvel::transfer
