/*
 * Decodes in a single pass, so decoded output is not decoded again: "%2541" gives "%41".
 */
#include "base/PercentDecode.hxx"

#include "base/Utf8.hxx"

namespace korvel::base {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percentDecodeBytes(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text: "%41" gives 4 * 16 + 1 = 65, "A", while a trailing
    // "%4" is copied unchanged.
    if (c == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsBlank && c == '+' ? ' ' : c);
  }
  return out;
}

std::optional<std::string> percentDecodeUtf8(std::string_view text) {
  auto decoded = percentDecodeBytes(text);
  // Checked after decoding, since escapes can form bytes that the undecoded text did not show.
  if (!isValidUtf8(decoded)) return std::nullopt;
  return decoded;
}

std::string percentDecodeQuery(std::string_view text) { return percentDecodeBytes(text, true); }

}  // namespace korvel::base
