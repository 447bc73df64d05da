#pragma once
// Fetching a track's address: an address beginning with the four bytes "http" is downloaded, into
// memory up to kMemoryCap and beyond that into an unnamed temporary file, so no track is held
// whole in memory however large it is; anything else is a file path, left for the decoder to open.
#include "shell/Runtime.hxx"
#include "wrap/ffmpeg/ByteSource.hxx"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvel::player {

inline constexpr std::size_t kMemoryCap = 32u << 20;
// No track is longer: three hours of 24-bit, 96 kHz FLAC stay below it, while an endless answer
// stops here instead of filling the temporary folder.
inline constexpr std::uint64_t kTrackCap = std::uint64_t{1} << 30;

bool isDownloadAddress(const std::string& address);

// The downloaded body, ready for the decoder; null for a file path.
using FetchedTrack = std::unique_ptr<ffmpeg::ByteSource>;

// The response body of a download, none for a file path. The transfer runs on the blocking pool.
// Throws CommandFailure: "Network error: {}", "HTTP {} for {}", "Download error: {}" (also for a
// body past `maxBytes`, whose transfer is stopped there).
boost::asio::awaitable<FetchedTrack> fetchTrackSource(shell::Runtime& runtime, std::string address,
                                                      std::uint64_t maxBytes = kTrackCap);

// The address as it may be printed: the first path segment of an SMB proxy address (its secret)
// is left out.
std::string printableAddress(const std::string& address);

// "404 Not Found", "599 <unknown status code>".
std::string statusText(long status);

}  // namespace korvel::player
