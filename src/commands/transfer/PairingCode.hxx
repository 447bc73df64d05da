#pragma once
// The export server's pairing code: four decimal digits drawn from the system's cryptographically
// strong random source. Every request to the export server must carry it.
//
// Wrong codes are counted per peer address: five from one address draw a new code and lock that
// address out for a while, the lock-out doubling with each of its rounds up to kLongestLockout,
// so the 10,000 codes take days to guess instead of seconds, and one host cannot pause pairing
// for the others. Guessers spread over many addresses meet a ceiling for all of them together:
// kWrongCodesForAll wrong codes against one code draw a new one and lock everyone out, doubling
// in the same way. A right code ends the doubling for its address and the shared one. Thread-safe.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::transfer {

class PairingCode {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kWrongCodesBeforeRedraw = 5;
  static constexpr int kWrongCodesForAll = 20;
  static constexpr std::chrono::seconds kFirstLockout{30};
  static constexpr std::chrono::seconds kLongestLockout{600};
  // Addresses remembered at once; beyond it, new addresses share one record.
  static constexpr std::size_t kPeersKept = 1024;

  // Accepted, Missing and Wrong answer the attempt; LockedOut refuses it (or, for the attempt
  // that began the lock-out, answers it too: that wrong code drew a new one).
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
  // Checks a code offered from `peer` (an address text). During a lock-out of that peer or of
  // everyone every attempt is refused, the right code too.
  Verdict check(std::optional<std::string_view> offered, const std::string& peer = {});
  // What is left of the lock-out in force for `peer`, in whole seconds rounded up; zero when none is.
  std::chrono::seconds lockoutLeft(const std::string& peer = {}) const;

  // Four digits, "0000" to "9999", uniformly drawn. Throws std::system_error; blocks only until
  // the kernel's random source is initialised (at boot).
  static std::string draw();

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Count {
    int wrongCodes = 0;
    int lockouts = 0;
    TimePoint lockedUntil{};
  };
  Count& countOf(const std::string& peer, TimePoint now);
  // Draws anew and starts the count's next lock-out; answers its length.
  std::chrono::seconds lockOut(Count& count, TimePoint now);

  Clock clock_;
  mutable std::mutex mutex_;
  Observer observer_;
  std::string code_;
  std::map<std::string, Count, std::less<>> peers_;
  Count overflow_;  // the addresses beyond kPeersKept
  Count everyone_;  // the ceiling for all addresses together
};

}  // namespace korvel::transfer
