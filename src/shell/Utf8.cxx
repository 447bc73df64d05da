/*
 * Checks and repairs UTF-8 with one shared decoder: both public functions walk the text from its
 * start, asking sequenceLength for the length of the sequence at the current byte and stepping
 * over it. A length of 0 means ill-formed, which ends the check at once but makes the lossy copy
 * replace one byte and go on.
 */
#include "shell/Utf8.hxx"

#include <cstdint>

namespace korvel::shell {

namespace {
// Length of the well-formed sequence at s[i], or 0.
std::size_t sequenceLength(const unsigned char* s, std::size_t n, std::size_t i) {
  unsigned char c = s[i];
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > n) return 0;
  if (len == 1) return 1;
  // Keeps the payload bits of the lead byte: for 0xE2, len is 3 and the mask 0xFF >> 4 = 0x0F
  // leaves 2.
  std::uint32_t cp = c & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // Indexed by length. A code point below its minimum is an overlong form: C0 80 decodes to 0,
  // under the 0x80 that two bytes require.
  static const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}
} // namespace

bool isValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    auto len = sequenceLength(s, text.size(), i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8Lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    auto len = sequenceLength(s, text.size(), i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // One byte at a time, so a good character after a broken sequence survives: E2 82 41 gives
      // two U+FFFD and then "A".
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

} // namespace korvel::shell
