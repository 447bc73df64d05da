#include "commands/transfer/PairingCode.hxx"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include <sys/random.h>

namespace korvel::transfer {

namespace {

std::uint32_t randomWord() {
  std::uint32_t word;
  for (;;) {
    const auto n = ::getrandom(&word, sizeof word, 0);
    if (n == static_cast<ssize_t>(sizeof word)) return word;
    if (n < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "getrandom");
  }
}

// Equal lengths and every byte compared, so the time taken tells nothing of where they differ.
bool sameCode(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

} // namespace

std::string PairingCode::draw() {
  // Words at or above the largest multiple of 10,000 are drawn again, so no code is likelier.
  constexpr std::uint32_t kLimit = 4294960000u; // 429,496 x 10,000
  std::uint32_t word;
  do word = randomWord();
  while (word >= kLimit);
  char text[8];
  std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(word % 10000));
  return text;
}

PairingCode::PairingCode() : code_(draw()) {}

std::string PairingCode::current() const {
  std::lock_guard lock(mutex_);
  return code_;
}

PairingCode::Verdict PairingCode::check(std::optional<std::string_view> offered) {
  if (!offered) return Verdict::Missing;
  std::lock_guard lock(mutex_);
  if (sameCode(*offered, code_)) return Verdict::Accepted;
  if (++wrongCodes_ >= kWrongCodesBeforeRedraw) {
    code_ = draw();
    wrongCodes_ = 0;
  }
  return Verdict::Wrong;
}

} // namespace korvel::transfer
