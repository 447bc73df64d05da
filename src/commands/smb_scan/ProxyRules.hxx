#pragma once
// What the SMB proxy serves and to whom: the MIME type by extension, the peers it answers and the
// file paths it accepts. None of these throws or blocks.
#include <boost/asio/ip/address.hpp>

#include <span>
#include <string>
#include <string_view>

namespace korvel::smb_scan {

// The MIME type for the text after the path's last "." (the whole path when it has none), case
// ignored; "application/octet-stream" for anything but the ten audio extensions.
std::string mimeForExtension(std::string_view path);

// Whether the extension is one of the ten audio extensions the folder scan admits: the only
// files the proxy serves.
bool isAudioPath(std::string_view path);

// Whether a Host header names this computer: "localhost" or an IP literal (with or without a
// port) that is a loopback address or one of `localAddresses`. A name that some DNS server
// resolved to this computer does not count, which defeats DNS rebinding.
bool hostNamesThisComputer(std::string_view host, std::span<const boost::asio::ip::address> localAddresses);

// A path within a share that the proxy may open: no "." or ".." segment, no NUL, no backslash,
// no ":" (which would name an alternate data stream).
bool isSafeSharePath(std::string_view path);

}  // namespace korvel::smb_scan
