#pragma once
// Converts decoded frames of any layout, rate and sample format to interleaved 32-bit float
// samples of a given channel count and rate (libswresample). Move-only.
#include "wrap/ffmpeg/Media.hxx"

#include <vector>

struct SwrContext;

namespace korvel::ffmpeg {

class Resampler {
 public:
  // The input is described by the first frame. Throws FfmpegError(Resample).
  Resampler(const AVFrame* first, int outRate, int outChannels);
  ~Resampler();
  Resampler(Resampler&&) noexcept;
  Resampler& operator=(Resampler&&) noexcept;
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Appends the converted samples of `frame` (nullptr: what the resampler still holds) to `out`.
  // Throws FfmpegError(Resample).
  void convert(const AVFrame* frame, std::vector<float>& out);
  int outChannels() const noexcept { return outChannels_; }

 private:
  SwrContext* swr_ = nullptr;
  int inRate_;
  int outRate_;
  int outChannels_;
};

}  // namespace korvel::ffmpeg
