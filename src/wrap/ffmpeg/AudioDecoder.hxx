#pragma once
// A libavcodec decoder for one audio stream. The decoder applies the encoder delay and padding
// that the demuxer signals (gapless trimming); its frames' timestamps are in the stream's time
// base. Move-only; decoding is CPU work and does not block on input.
#include "wrap/ffmpeg/Media.hxx"

struct AVCodecContext;
struct AVStream;

namespace korvel::ffmpeg {

class AudioDecoder {
 public:
  // Throws FfmpegError(Codec) when there is no decoder for the stream's codec or it cannot open.
  explicit AudioDecoder(const AVStream* stream);
  ~AudioDecoder();
  AudioDecoder(AudioDecoder&&) noexcept;
  AudioDecoder& operator=(AudioDecoder&&) noexcept;
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  AVCodecContext* context() const noexcept { return codec_; }

  enum class Result { Frame, NeedsInput, Ended };
  // Hands a packet to the decoder; nullptr starts draining. Returns the AVERROR code (0 on
  // success, AVERROR(EAGAIN) when frames must be taken first); never throws.
  int send(const Packet* packet);
  // Takes the next frame. Throws FfmpegError(Decode) on a decoding failure.
  Result receive(Frame& frame);
  // Forgets buffered data, for a seek.
  void flush();

 private:
  AVCodecContext* codec_ = nullptr;
};

}  // namespace korvel::ffmpeg
