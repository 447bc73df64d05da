#include "base/Utf8.hxx"

namespace korvel::base {

namespace {
struct Lead {
  std::size_t length;                // 0: not a lead byte
  unsigned char secondLo, secondHi;  // the allowed range of the second byte
};

Lead leadOf(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// The bytes of the sequence that starts `s` which are well-formed so far, and whether they make
// a whole character.
std::size_t wellFormedPrefix(std::string_view s, bool& complete) {
  auto lead = leadOf(static_cast<unsigned char>(s[0]));
  complete = lead.length == 1;
  if (lead.length <= 1) return 1;
  std::size_t n = 1;
  while (n < lead.length && n < s.size()) {
    auto c = static_cast<unsigned char>(s[n]);
    bool ok = n == 1 ? (c >= lead.secondLo && c <= lead.secondHi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) break;
    ++n;
  }
  complete = n == lead.length;
  return n;
}
}  // namespace

std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    bool complete = false;
    std::size_t n = wellFormedPrefix(bytes, complete);
    if (complete)
      out.append(bytes.substr(0, n));
    else
      out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(n);
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    bool complete = false;
    std::size_t n = wellFormedPrefix(text, complete);
    if (!complete) return false;
    text.remove_prefix(n);
  }
  return true;
}

}  // namespace korvel::base
