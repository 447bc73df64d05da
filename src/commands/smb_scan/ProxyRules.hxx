#pragma once
// What the SMB proxy serves and to whom: the MIME type by extension, the peers it answers and the
// file paths it accepts. None of these throws or blocks.
#include <boost/asio/ip/address.hpp>

#include <string>
#include <string_view>

namespace korvel::smb_scan {

// The MIME type for the text after the path's last "." (the whole path when it has none), case
// ignored; "application/octet-stream" for anything but the ten audio extensions.
std::string mimeForExtension(std::string_view path);

// Loopback, link-local and private-network addresses: the computer itself and the players and
// renderers of its local network. Everything else is refused.
bool isLocalPeer(const boost::asio::ip::address& address);

// A path within a share that the proxy may open: no "." or ".." segment, no NUL, no backslash,
// no ":" (which would name an alternate data stream).
bool isSafeSharePath(std::string_view path);

} // namespace korvel::smb_scan
