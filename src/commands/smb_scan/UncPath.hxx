#pragma once
// A UNC path, \\host\share with an optional path below the share: the form in which SMB
// locations are shown in messages and logs. Parsing checks what the SMB client cannot take.
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvel::smb_scan {

class InvalidUncPath : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UncPath {
 public:
  // Parses "\\host\share". Throws InvalidUncPath with the reason: an empty host or share, a host
  // with blanks, control characters or URL delimiters, a share with control characters or "/".
  static UncPath parse(std::string_view text);
  // "\\{host}\{share}".
  static std::string text(std::string_view host, std::string_view share);

  // The same share with `path` below it ("/" or "\" between components; empty: the root).
  UncPath withPath(std::string_view path) const;

  const std::string& host() const noexcept { return host_; }
  const std::string& share() const noexcept { return share_; }
  // The path below the share with "/" between components; empty for the share's root.
  const std::string& path() const noexcept { return path_; }
  // "\\host\share" or "\\host\share\a\b".
  std::string display() const;
  // The SMB client's URL of this location.
  std::string url() const;

 private:
  std::string host_;
  std::string share_;
  std::string path_;
};

}  // namespace korvel::smb_scan
