#pragma once
// The export server's pairing code: four decimal digits drawn from the system's cryptographically
// strong random source. Every request to the export server must carry it. Five wrong codes draw a
// new code and lock every attempt out for a while, the lock-out doubling with each round up to
// kLongestLockout, so the 10,000 codes take days to guess instead of seconds. A right code ends the
// doubling (the count of wrong codes since the last draw stays). Thread-safe.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::transfer {

class PairingCode {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kWrongCodesBeforeRedraw = 5;
  static constexpr std::chrono::seconds kFirstLockout{30};
  static constexpr std::chrono::seconds kLongestLockout{600};

  enum class Verdict { Accepted, Missing, Wrong, LockedOut };

  // What the interface is told: the code in force after a redraw, and the length of a lock-out
  // when one begins. Called with no lock held, on the thread that checked the code.
  struct Observer {
    std::function<void(const std::string& code)> redrawn;
    std::function<void(std::chrono::seconds lockout)> lockedOut;
  };

  // Draws the first code. Throws std::system_error when the random source fails.
  explicit PairingCode(Clock clock = std::chrono::steady_clock::now);

  void observe(Observer observer);
  std::string current() const;
  // Checks an offered code. During a lock-out every attempt is refused, the right code too.
  Verdict check(std::optional<std::string_view> offered);
  // What is left of the lock-out in force, in whole seconds rounded up; zero when none is.
  std::chrono::seconds lockoutLeft() const;

  // Four digits, "0000" to "9999", uniformly drawn. Throws std::system_error; blocks only until
  // the kernel's random source is initialised (at boot).
  static std::string draw();

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  Observer observer_;
  std::string code_;
  int wrongCodes_ = 0;
  int lockouts_ = 0;
  std::chrono::steady_clock::time_point lockedUntil_{};
};

}  // namespace korvel::transfer
