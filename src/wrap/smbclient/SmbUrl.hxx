#pragma once
// The URL form in which libsmbclient takes a location: smb://host/share/path, with each path
// component percent-encoded; the host goes in as it is (libsmbclient decodes the whole URL before use).
#include <string>
#include <string_view>

namespace korvel::smb {

// `path` is relative to the share, "/" between components; empty for the share's root.
// Throws nothing.
std::string smbUrl(std::string_view host, std::string_view share, std::string_view path);

}  // namespace korvel::smb
