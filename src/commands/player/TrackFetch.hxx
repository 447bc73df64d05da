#pragma once
// Fetching a track's address: an address beginning with the four bytes "http" is downloaded whole
// into memory; anything else is a file path, left for the decoder to open.
#include "shell/Runtime.hxx"
#include "wrap/ffmpeg/ByteSource.hxx"

#include <optional>
#include <string>

namespace korvel::player {

bool isDownloadAddress(const std::string& address);

// The response body of a download, none for a file path. The transfer runs on the blocking pool.
// Throws CommandFailure: "Network error: {}", "HTTP {} for {}", "Download error: {}".
boost::asio::awaitable<std::optional<ffmpeg::Bytes>> fetchTrackSource(shell::Runtime& runtime,
                                                                      std::string address);

// "404 Not Found", "599 <unknown status code>".
std::string statusText(long status);

} // namespace korvel::player
