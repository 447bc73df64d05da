#include "wrap/smbclient/SmbUrl.hxx"

namespace korvel::smb {

namespace {
void appendEncoded(std::string& out, std::string_view part, bool keepSlash) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // Taken as unsigned so the shifts below index the digits correctly: the byte 0xC3 gives 12 and
  // 3, hence "%C3".
  for (unsigned char c : part) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 c == '.' || c == '~' || (keepSlash && c == '/');
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
}
}  // namespace

std::string smbUrl(std::string_view host, std::string_view share, std::string_view path) {
  std::string url = "smb://";
  url.append(host);  // checked by the caller: a host name or address, nothing to encode
  url.push_back('/');
  // A slash within the share name becomes %2F, so it cannot pass for the separator before the
  // path.
  appendEncoded(url, share, false);
  url.push_back('/');
  appendEncoded(url, path, true);
  return url;
}

}  // namespace korvel::smb
