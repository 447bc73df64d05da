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

std::chrono::seconds PairingCode::lockoutLeft() const {
  std::lock_guard lock(mutex_);
  const auto left = lockedUntil_ - clock_();
  if (left <= left.zero()) return std::chrono::seconds{0};
  return std::chrono::ceil<std::chrono::seconds>(left);
}

PairingCode::Verdict PairingCode::check(std::optional<std::string_view> offered) {
  std::optional<std::string> redrawn;
  std::chrono::seconds lockout{0};
  Observer observer;
  Verdict verdict;
  {
    std::lock_guard lock(mutex_);
    if (clock_() < lockedUntil_) return Verdict::LockedOut;
    if (!offered) return Verdict::Missing;
    if (net::equalInConstantTime(*offered, code_)) {
      lockouts_ = 0;
      return Verdict::Accepted;
    }
    verdict = Verdict::Wrong;
    if (++wrongCodes_ >= kWrongCodesBeforeRedraw) {
      code_ = draw();
      wrongCodes_ = 0;
      lockout = std::min(kLongestLockout, kFirstLockout * (1 << std::min(lockouts_, 10)));
      ++lockouts_;
      lockedUntil_ = clock_() + lockout;
      redrawn = code_;
      observer = observer_;
    }
  }
  if (redrawn) {
    if (observer.redrawn) observer.redrawn(*redrawn);
    if (observer.lockedOut) observer.lockedOut(lockout);
  }
  return verdict;
}

}  // namespace korvel::transfer
