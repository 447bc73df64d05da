/*
 * Turns a \\host\share text into checked parts and those parts back into text or a URL. Parsing
 * cuts at backslashes, checks host and share, and leaves the rest to withPath, which stores it
 * with "/"; display turns these into backslashes again, while url hands the stored parts to
 * smbUrl. The path below the share is not checked here.
 */
#include "commands/smb_scan/UncPath.hxx"

#include "wrap/smbclient/SmbUrl.hxx"

#include <algorithm>

namespace korvel::smb_scan {

namespace {
// Bytes from 0x80 up do not count as controls, so UTF-8 names pass.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void checkHost(std::string_view host) {
  if (host.empty()) throw InvalidUncPath("the host name is empty");
  for (unsigned char c : host) {
    // A tab is also below 0x20, so this test comes first to report it as a blank.
    if (c == ' ' || c == '\t') throw InvalidUncPath("the host name contains a blank");
    if (isControl(c)) throw InvalidUncPath("the host name contains a control character");
    if (std::string_view("/@:%?#[]").find(static_cast<char>(c)) != std::string_view::npos)
      throw InvalidUncPath(std::string("the host name contains the character '") + static_cast<char>(c) + "'");
  }
}

void checkShare(std::string_view share) {
  if (share.empty()) throw InvalidUncPath("the share name is empty");
  for (unsigned char c : share) {
    if (isControl(c)) throw InvalidUncPath("the share name contains a control character");
    if (c == '/') throw InvalidUncPath("the share name contains the character '/'");
  }
}
}  // namespace

std::string UncPath::text(std::string_view host, std::string_view share) {
  std::string out = "\\\\";
  out.append(host).append("\\").append(share);
  return out;
}

UncPath UncPath::parse(std::string_view text) {
  if (text.substr(0, 2) != "\\\\") throw InvalidUncPath("the path does not begin with two backslashes");
  text.remove_prefix(2);
  auto sep = text.find('\\');
  if (sep == std::string_view::npos) {
    // With no share at all, a bad host is still reported before the missing share.
    checkHost(text);
    throw InvalidUncPath("the share name is empty");
  }
  UncPath p;
  p.host_ = std::string(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 1);
  auto shareEnd = rest.find('\\');
  p.share_ = std::string(rest.substr(0, shareEnd));
  checkHost(p.host_);
  checkShare(p.share_);
  // For \\nas\media\a\b, rest is media\a\b and shareEnd is 5, so the path becomes a/b; a lone
  // trailing backslash gives the empty path, the root.
  if (shareEnd != std::string_view::npos) p = p.withPath(rest.substr(shareEnd + 1));
  return p;
}

UncPath UncPath::withPath(std::string_view path) const {
  UncPath p = *this;
  p.path_ = std::string(path);
  std::replace(p.path_.begin(), p.path_.end(), '\\', '/');
  return p;
}

std::string UncPath::display() const {
  std::string out = text(host_, share_);
  if (!path_.empty()) {
    std::string below = path_;
    std::replace(below.begin(), below.end(), '/', '\\');
    out.append("\\").append(below);
  }
  return out;
}

std::string UncPath::url() const { return smb::smbUrl(host_, share_, path_); }

}  // namespace korvel::smb_scan
