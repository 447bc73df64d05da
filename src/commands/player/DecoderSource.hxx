#pragma once
// A track decoded by FFmpeg as a sink source: the container is probed from its content, the
// encoder delay and padding it declares are trimmed (gapless), seeks land on the exact sample, and
// frames are converted to the output's rate and channel count by one resampler of its own.
#include "commands/player/AudioSource.hxx"
#include "wrap/ffmpeg/AudioDecoder.hxx"
#include "wrap/ffmpeg/ByteSource.hxx"
#include "wrap/ffmpeg/InputFormat.hxx"
#include "wrap/ffmpeg/Resampler.hxx"

#include <memory>
#include <optional>
#include <vector>

namespace korvel::player {

class DecoderSource final : public AudioSource {
 public:
  // Opens the container and its decoder, probes a seek to the start and decodes the first frame,
  // so that a file without any decodable audio fails here. Blocks on the byte source. Throws
  // ffmpeg::FfmpegError.
  explicit DecoderSource(std::unique_ptr<ffmpeg::ByteSource> bytes);

  // Whether the probe seek to the start succeeded.
  bool seekable() const noexcept { return seekable_; }
  // The total length when the container states it.
  std::optional<ClockDuration> duration() const;

  void connect(int sampleRate, int channels) override;
  std::size_t read(float* out, std::size_t frames) override;
  void seek(ClockDuration position) override;

 private:
  void seekWithPreroll(std::int64_t target);
  bool decodeFrame();
  bool keepAfterSeek();
  bool keepBeforeEnd();
  void convertFrame(const AVFrame* frame);

  ffmpeg::InputFormat input_;
  ffmpeg::AudioDecoder decoder_;
  ffmpeg::Packet packet_;
  ffmpeg::Frame frame_;
  bool frameHeld_ = false;  // frame_ holds a decoded frame that is not converted yet
  bool inputEnded_ = false;
  bool ended_ = false;
  bool seekable_ = false;
  int outRate_ = 0;
  int outChannels_ = 0;
  std::optional<ffmpeg::Resampler> resampler_;
  int resamplerRate_ = 0, resamplerFormat_ = -1, resamplerChannels_ = 0;
  std::vector<float> pending_;
  std::size_t pendingPos_ = 0;
  std::int64_t firstPts_ = 0;
  std::int64_t preroll_ = 0;         // how far before a target decoding starts, in the stream's time base
  std::int64_t dropUntil_ = -1;      // after a seek: samples (at the source's rate) still to skip
  std::size_t trimOutput_ = 0;       // output frames to cut from the next converted frame
  std::int64_t endPts_ = INT64_MIN;  // the stream's stated end, where the container is exact
};

}  // namespace korvel::player
