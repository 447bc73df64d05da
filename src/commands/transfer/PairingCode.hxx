#pragma once
// The export server's pairing code: four decimal digits drawn from the system's cryptographically
// strong random source. Every request to the export server must carry it; after five wrong codes
// the code is drawn anew, so guessing all 10,000 codes is not possible. Thread-safe.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::transfer {

class PairingCode {
public:
  static constexpr int kWrongCodesBeforeRedraw = 5;

  enum class Verdict { Accepted, Missing, Wrong };

  // Draws the first code. Throws std::system_error when the random source fails.
  PairingCode();

  std::string current() const;
  // Checks an offered code; the fifth wrong code since the last draw draws a new one.
  Verdict check(std::optional<std::string_view> offered);

  // Four digits, "0000" to "9999", uniformly drawn. Throws std::system_error; blocks only until
  // the kernel's random source is initialised (at boot).
  static std::string draw();

private:
  mutable std::mutex mutex_;
  std::string code_;
  int wrongCodes_ = 0;
};

} // namespace korvel::transfer
