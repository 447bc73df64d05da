#pragma once
// Turning fetched bytes or a file path into a playable source with the track's gain.
#include "commands/player/AudioSource.hxx"
#include "commands/player/ClockDuration.hxx"
#include "wrap/ffmpeg/ByteSource.hxx"
#include "wrap/ffmpeg/FfmpegError.hxx"

#include <memory>
#include <optional>
#include <string>

namespace korvel::player {

struct DecodedTrack {
  std::optional<ClockDuration> duration;
  // Innermost first: the decoder, the normalized-gain stage, the decibel stage.
  std::unique_ptr<AudioSource> source;
  bool seekable = false;
};

// Decodes `bytes` when given, otherwise opens `address` as a file. Blocks (file reads, container
// probing): run it on the blocking pool. Throws CommandFailure: "File error: {}", "Decode error: {}".
DecodedTrack decodeTrackBlocking(std::optional<ffmpeg::Bytes> bytes, const std::string& address, float db,
                                 float normalized);
// The same over a fetched body (TrackFetch), or `address` as a file when it is null.
DecodedTrack decodeTrackBlocking(std::unique_ptr<ffmpeg::ByteSource> fetched, const std::string& address, float db,
                                 float normalized);

// The decoder's description of a failure to open a track (the text after "Decode error: ").
std::string decodeFailureText(const ffmpeg::FfmpegError& error);

}  // namespace korvel::player
