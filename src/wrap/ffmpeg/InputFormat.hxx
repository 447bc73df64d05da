#pragma once
// An opened container (libavformat) over a ByteSource, probed from its content alone. Move-only.
// Every call blocks on the source's reads.
#include "wrap/ffmpeg/ByteSource.hxx"
#include "wrap/ffmpeg/Media.hxx"

#include <memory>
#include <optional>

struct AVFormatContext;
struct AVIOContext;
struct AVStream;

namespace korvel::ffmpeg {

class InputFormat {
 public:
  // Probes the container and reads its stream headers. Throws FfmpegError (stages Open,
  // StreamInfo, NoAudioStream); FfmpegError::Stage::Codec when no decoder exists for the
  // best audio stream.
  explicit InputFormat(std::unique_ptr<ByteSource> source);
  ~InputFormat();
  InputFormat(InputFormat&&) noexcept;
  InputFormat& operator=(InputFormat&&) noexcept;

  AVFormatContext* context() const noexcept { return format_; }
  // The best audio stream, chosen at open.
  AVStream* audioStream() const noexcept;
  int audioStreamIndex() const noexcept { return streamIndex_; }
  // The total duration in nanoseconds when the container states it (from the stream, from the
  // container's timestamps, not from a bit-rate estimate).
  std::optional<std::int64_t> statedDurationNanos() const;
  // The audio stream's length in its time base, counted from its first audible sample, where the
  // container states it to the sample: Ogg in its last granule position, MP4 in its sample table
  // less the encoder delay its edit list skips. What the decoder gives beyond it is the encoder's
  // padding.
  std::optional<std::int64_t> exactLength() const { return exactLength_; }

  // Next packet of the audio stream; false at the end. Throws FfmpegError(Read) on a read error.
  bool readAudioPacket(Packet& packet);
  // Seeks to the last key point at or before `timestamp` (in the audio stream's time base).
  // Throws FfmpegError(Seek).
  void seek(std::int64_t timestamp);
  // Goes back to the first byte of the input, from where the reader finds the first packet again.
  // Throws FfmpegError.
  void rewind();

 private:
  void release() noexcept;
  std::optional<std::int64_t> findExactLength();
  std::optional<std::int64_t> unEditedDuration();
  std::unique_ptr<ByteSource> source_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  int streamIndex_ = -1;
  std::optional<std::int64_t> exactLength_;
};

}  // namespace korvel::ffmpeg
