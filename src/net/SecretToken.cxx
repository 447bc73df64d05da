/*
 * Fills buffers from the kernel's random source and hands them out as hex text or as an integer; a
 * separate comparison checks secrets without stopping at the first difference.
 */
#include "net/SecretToken.hxx"

#include <cerrno>
#include <system_error>
#include <vector>

#include <sys/random.h>

namespace korvel::net {

namespace {
void fillRandom(void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues behind the bytes already filled.
  while (size > 0) {
    const auto n = ::getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}
}  // namespace

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  fillRandom(raw.data(), raw.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes * 2);
  for (unsigned char b : raw) {
    // The high half goes first: 0x3F becomes "3f".
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

std::uint32_t randomWord() {
  std::uint32_t word;
  fillRandom(&word, sizeof word);
  return word;
}

bool equalInConstantTime(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // Differing bits accumulate and are judged only after the loop; an early exit would reveal the
  // position.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace korvel::net
