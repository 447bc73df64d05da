/*
 * Path text is decoded and then rejected unless it is valid UTF-8, while query text is returned as
 * decoded, without that check.
 */
#include "net/PercentDecode.hxx"

#include "shell/PercentBytes.hxx"
#include "shell/Utf8.hxx"

namespace korvel::net {


std::optional<std::string> percentDecodeUtf8(std::string_view text) {
  auto decoded = shell::percentDecodeBytes(text);
  if (!shell::isValidUtf8(decoded)) return std::nullopt;
  return decoded;
}

std::string percentDecodeQuery(std::string_view text) { return shell::percentDecodeBytes(text, true); }

} // namespace korvel::net
