#pragma once
// The player's durations: whole seconds plus nanoseconds, as the position clock keeps them.
#include <chrono>
#include <compare>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace korvel::player {

struct ClockDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;  // below 1,000,000,000

  static constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

  static ClockDuration fromNanos(std::int64_t n) {
    if (n <= 0) return {};
    return {static_cast<std::uint64_t>(n / kNanosPerSecond), static_cast<std::uint32_t>(n % kNanosPerSecond)};
  }
  static ClockDuration since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now) {
    return fromNanos(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count());
  }

  // The nearest whole nanosecond (ties to even); none for a negative value, a value of 2^64
  // seconds or more, or one that is not a number. Negative zero gives zero.
  static std::optional<ClockDuration> fromSeconds(double value) {
    if (std::isnan(value) || value < 0.0) return std::nullopt;
    if (value >= 18446744073709551616.0) return std::nullopt;
    double whole = std::floor(value);
    double nanos = std::nearbyint((value - whole) * 1e9);
    ClockDuration d{static_cast<std::uint64_t>(whole), 0};
    if (nanos >= 1e9) {
      if (d.seconds == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
      ++d.seconds;
    } else {
      d.nanos = static_cast<std::uint32_t>(nanos);
    }
    return d;
  }

  // Saturates at the largest duration instead of wrapping.
  ClockDuration operator+(ClockDuration o) const {
    ClockDuration r;
    std::uint64_t n = std::uint64_t{nanos} + o.nanos;
    std::uint64_t carry = n / kNanosPerSecond;
    r.nanos = static_cast<std::uint32_t>(n % kNanosPerSecond);
    std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    if (seconds > max - o.seconds || seconds + o.seconds > max - carry) return {max, kNanosPerSecond - 1};
    r.seconds = seconds + o.seconds + carry;
    return r;
  }

  double toSeconds() const { return static_cast<double>(seconds) + nanos / 1e9; }
  // Nanoseconds, saturating at the int64 range (about 292 years).
  std::int64_t toNanos() const {
    constexpr std::uint64_t limit = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
    if (seconds > limit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(seconds) * kNanosPerSecond + nanos;
  }
  auto operator<=>(const ClockDuration&) const = default;  // seconds first, then nanoseconds
};

}  // namespace korvel::player
