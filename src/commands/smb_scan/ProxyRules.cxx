/*
 * Stateless text checks on a request's path and Host value. The MIME type and the audio test share
 * one table, so an extension added there is typed and admitted together. The Host check cuts the
 * value down to a bare name and compares it as a parsed address, not as text. The path check
 * decodes nothing, so it must be given the path in the form that is later opened.
 */
#include "commands/smb_scan/ProxyRules.hxx"

#include <algorithm>
#include <array>
#include <utility>

namespace korvel::smb_scan {

std::string mimeForExtension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types = {{
      {"wv", "audio/x-wavpack"},
      {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},
      {"wav", "audio/wav"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/mp4"},
      {"wma", "audio/x-ms-wma"},
      {"ape", "audio/x-ape"},
      {"flac", "audio/flac"},
      {"opus", "audio/opus"},
  }};
  auto dot = path.rfind('.');
  // The dot is sought in the whole path, not in the last name: "a.b/song" yields "b/song", which
  // matches no entry.
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  // Only ASCII letters can lower-case into these extensions, so an ASCII fold is exact here.
  std::string lower(ext);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [e, type] : types)
    if (lower == e) return std::string(type);
  return "application/octet-stream";
}

bool isAudioPath(std::string_view path) { return mimeForExtension(path) != "application/octet-stream"; }

bool hostNamesThisComputer(std::string_view host, std::span<const boost::asio::ip::address> localAddresses) {
  std::string_view name = host;
  if (!name.empty() && name.front() == '[') {
    const auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    const auto rest = name.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    // For "[::1]:8080" `close` is 4, so three characters from index 1 give "::1".
    name = name.substr(1, close - 1);
  } else if (const auto colon = name.find(':'); colon != std::string_view::npos) {
    // An IPv6 literal without brackets is cut at its first colon: "::1" becomes empty, which does
    // not parse, and is refused.
    name = name.substr(0, colon);
  }
  std::string lower(name);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "localhost") return true;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(lower, ec);
  if (ec) return false;
  if (address.is_loopback()) return true;
  return std::find(localAddresses.begin(), localAddresses.end(), address) != localAddresses.end();
}

bool isSafeSharePath(std::string_view path) {
  // The length is given because the set starts with NUL: read as a C string it would be empty and
  // match nothing.
  if (path.find_first_of(std::string_view("\0\\:", 3)) != std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    auto slash = path.find('/', start);
    auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Whole segments are compared, so "a/../b" is refused while "a..b" passes; empty segments, as
    // in "a//b", pass too.
    if (segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace korvel::smb_scan
