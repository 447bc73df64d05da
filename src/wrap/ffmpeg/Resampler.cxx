/*
 * Construction sets up a libswresample context from the first frame's layout, format and rate;
 * convert() then feeds it frame after frame and appends what comes out. Rate conversion keeps some
 * samples back, so a last call with nullptr is needed to get the end of the sound. Later frames
 * are not compared with the first and must match it.
 */
#include "wrap/ffmpeg/Resampler.hxx"

#include "wrap/ffmpeg/FfmpegError.hxx"
#include "wrap/ffmpeg/FfmpegLibrary.hxx"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <utility>

namespace korvel::ffmpeg {

Resampler::Resampler(const AVFrame* first, int outRate, int outChannels)
    : inRate_(first->sample_rate), outRate_(outRate), outChannels_(outChannels) {
  AVChannelLayout inLayout{};
  // Without a known order of channels, the default layout for their count is taken: 2 gives
  // stereo, and a count of 0 is raised to 1, mono.
  if (first->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || first->ch_layout.nb_channels <= 0)
    ffmpegLibrary().av_channel_layout_default(&inLayout, std::max(1, first->ch_layout.nb_channels));
  else
    check(ffmpegLibrary().av_channel_layout_copy(&inLayout, &first->ch_layout), FfmpegError::Stage::Resample);
  AVChannelLayout outLayout{};
  ffmpegLibrary().av_channel_layout_default(&outLayout, outChannels);
  int rc =
      ffmpegLibrary().swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &inLayout,
                                          static_cast<AVSampleFormat>(first->format), first->sample_rate, 0, nullptr);
  // Both layouts are released before `rc` is checked, since check() may throw.
  ffmpegLibrary().av_channel_layout_uninit(&inLayout);
  ffmpegLibrary().av_channel_layout_uninit(&outLayout);
  check(rc, FfmpegError::Stage::Resample);
  if (int init = ffmpegLibrary().swr_init(swr_); init < 0) {
    // A constructor that throws gets no destructor call, so the context is freed here.
    ffmpegLibrary().swr_free(&swr_);
    throw FfmpegError(FfmpegError::Stage::Resample, init);
  }
}

Resampler::~Resampler() { ffmpegLibrary().swr_free(&swr_); }

Resampler::Resampler(Resampler&& o) noexcept
    : swr_(std::exchange(o.swr_, nullptr)), inRate_(o.inRate_), outRate_(o.outRate_), outChannels_(o.outChannels_) {}

Resampler& Resampler::operator=(Resampler&& o) noexcept {
  std::swap(swr_, o.swr_);
  inRate_ = o.inRate_;
  outRate_ = o.outRate_;
  outChannels_ = o.outChannels_;
  return *this;
}

void Resampler::convert(const AVFrame* frame, std::vector<float>& out) {
  int inSamples = frame ? frame->nb_samples : 0;
  // Room for the samples held back plus the new ones, rounded up: 16 + 1024 at 44100 Hz make
  // 1131.97 at 48000 Hz, so 1132 per channel.
  int capacity = static_cast<int>(ffmpegLibrary().av_rescale_rnd(
      ffmpegLibrary().swr_get_delay(swr_, inRate_) + inSamples, outRate_, inRate_, AV_ROUND_UP));
  if (capacity <= 0) return;
  std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(capacity) * outChannels_);
  auto* target = reinterpret_cast<std::uint8_t*>(out.data() + start);
  int made = ffmpegLibrary().swr_convert(
      swr_, &target, capacity, frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inSamples);
  if (made < 0) {
    out.resize(start);
    throw FfmpegError(FfmpegError::Stage::Resample, made);
  }
  // Cuts the vector back to what was really made, which may be less than the room given.
  out.resize(start + static_cast<std::size_t>(made) * outChannels_);
}

}  // namespace korvel::ffmpeg
