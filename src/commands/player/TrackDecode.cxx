/*
 * Turns an opened byte source into a DecodedTrack and translates failures on the way into the text
 * of a CommandFailure. Both overloads of decodeTrackBlocking end in the one that takes a source,
 * which falls back to opening the address as a file. The decoder is built first, then wrapped in
 * two gain stages. A failure to open the file reads "File error", a failure to build the decoder
 * "Decode error".
 */
#include "commands/player/TrackDecode.hxx"

#include "commands/player/DecoderSource.hxx"
#include "commands/player/GainStage.hxx"
#include "shell/CommandFailure.hxx"

extern "C" {
#include <libavutil/error.h>
}

#include <system_error>

namespace korvel::player {

namespace {
constexpr const char* kUnrecognized = "The format of the data has not been recognized.";
constexpr const char* kIo = "An IO error occurred while reading, writing, or seeking the stream.";
constexpr const char* kReset = "The demuxer or decoder needs to be reset before continuing.";
constexpr const char* kNoStreams = "No streams were found by the decoder.";

std::string malformed(const std::string& detail) {
  return "The stream contained malformed data and could not be decoded or demuxed: " + detail;
}
std::string limit(const std::string& detail) {
  return "A default or user-defined limit was reached while decoding or demuxing the stream: " + detail;
}
}  // namespace

// The first match wins, so the order of the tests matters: stage tests come before the general
// code tests. AVERROR_EOF at Stage::Open means that no container was recognized, while the same
// code at a later stage falls through to kIo. A code matched by no test ends as malformed data.
std::string decodeFailureText(const ffmpeg::FfmpegError& error) {
  using Stage = ffmpeg::FfmpegError::Stage;
  const int code = error.code();
  if (error.stage() == Stage::Load) return error.detail();
  if (error.stage() == Stage::NoAudioStream) return kNoStreams;
  if (code == AVERROR_DECODER_NOT_FOUND || code == AVERROR_DEMUXER_NOT_FOUND || code == AVERROR_PATCHWELCOME ||
      code == AVERROR(ENOSYS))
    return kUnrecognized;
  // Probing that finds no container reader reports invalid data or the end of input.
  if (error.stage() == Stage::Open && (code == AVERROR_INVALIDDATA || code == AVERROR_EOF)) return kUnrecognized;
  if (code == AVERROR_STREAM_NOT_FOUND) return kNoStreams;
  if (code == AVERROR_INPUT_CHANGED || code == AVERROR_OUTPUT_CHANGED) return kReset;
  if (code == AVERROR(ENOMEM) || code == AVERROR(E2BIG)) return limit(error.detail());
  if (code == AVERROR(EIO) || code == AVERROR_EOF || code == AVERROR_EXIT) return kIo;
  return malformed(error.detail());
}

DecodedTrack decodeTrackBlocking(std::optional<ffmpeg::Bytes> bytes, const std::string& address, float db,
                                 float normalized) {
  std::unique_ptr<ffmpeg::ByteSource> fetched;
  if (bytes) fetched = std::make_unique<ffmpeg::MemoryByteSource>(std::move(*bytes));
  return decodeTrackBlocking(std::move(fetched), address, db, normalized);
}

DecodedTrack decodeTrackBlocking(std::unique_ptr<ffmpeg::ByteSource> fetched, const std::string& address, float db,
                                 float normalized) {
  std::unique_ptr<ffmpeg::ByteSource> input = std::move(fetched);
  if (!input) {
    try {
      input = std::make_unique<ffmpeg::FileByteSource>(address);
    } catch (const ffmpeg::NotARegularFile& e) {
      // Here what() carries the reason; a system_error is cut down to the message of its code.
      throw shell::CommandFailure("File error: " + std::string(e.what()));
    } catch (const std::system_error& e) {
      throw shell::CommandFailure("File error: " + e.code().message());
    }
  }
  DecodedTrack track;
  try {
    auto decoder = std::make_unique<DecoderSource>(std::move(input));
    // Duration and seekability are read through the concrete type, before the move empties
    // `decoder` and leaves only an AudioSource.
    track.duration = decoder->duration();
    track.seekable = decoder->seekable();
    track.source = std::move(decoder);
  } catch (const ffmpeg::FfmpegError& e) {
    throw shell::CommandFailure("Decode error: " + decodeFailureText(e));
  } catch (const std::bad_alloc&) {
    throw shell::CommandFailure("Decode error: " + limit("out of memory"));
  }
  // Each step moves the current chain into a new stage, so the decibel stage ends up outermost and
  // the decoder innermost.
  track.source = std::make_unique<GainStage>(std::move(track.source), normalizedGain(normalized));
  track.source = std::make_unique<GainStage>(std::move(track.source), decibelFactor(db));
  return track;
}

}  // namespace korvel::player
