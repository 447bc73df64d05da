#include "commands/smb_scan/ProxyRules.hxx"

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
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  // Only ASCII letters can lower-case into these extensions, so an ASCII fold is exact here.
  std::string lower(ext);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [e, type] : types)
    if (lower == e) return std::string(type);
  return "application/octet-stream";
}

bool isLocalPeer(const boost::asio::ip::address& address) {
  if (address.is_v6()) {
    auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return isLocalPeer(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
    auto b = v6.to_bytes();
    return v6.is_loopback() || v6.is_link_local() || (b[0] & 0xFE) == 0xFC; // fc00::/7
  }
  auto b = address.to_v4().to_bytes();
  return b[0] == 127 || b[0] == 10 || (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xF0) == 16) ||
         (b[0] == 192 && b[1] == 168);
}

bool isSafeSharePath(std::string_view path) {
  if (path.find_first_of(std::string_view("\0\\:", 3)) != std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    auto slash = path.find('/', start);
    auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

} // namespace korvel::smb_scan
