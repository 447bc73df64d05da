/*
 * Each conversion is a single libavutil rescale, so nothing is rounded twice; a sample count is
 * handled as a timestamp in the time base 1/rate. Rates and time bases must be positive.
 */
#include "wrap/ffmpeg/Timestamps.hxx"

#include "wrap/ffmpeg/FfmpegLibrary.hxx"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace korvel::ffmpeg {

namespace {
constexpr AVRational kNanos{1, 1000000000};
}

std::int64_t timestampToSamples(std::int64_t timestamp, AVRational timeBase, int sampleRate) {
  return ffmpegLibrary().av_rescale_q(timestamp, timeBase, AVRational{1, sampleRate});
}

// With a time base of 1/1000, 100 samples at 44100 Hz last 2.27 ticks and give 3, where rounding
// to the nearest would give 2 and cut off the last samples.
std::int64_t samplesToTimestampCeil(std::int64_t samples, int sampleRate, AVRational timeBase) {
  return ffmpegLibrary().av_rescale_q_rnd(samples, AVRational{1, sampleRate}, timeBase, AV_ROUND_UP);
}

std::int64_t nanosToTimestamp(std::int64_t nanos, AVRational timeBase) {
  return ffmpegLibrary().av_rescale_q(nanos, kNanos, timeBase);
}

std::int64_t timestampToNanos(std::int64_t timestamp, AVRational timeBase) {
  return ffmpegLibrary().av_rescale_q(timestamp, timeBase, kNanos);
}

std::int64_t nanosToSamples(std::int64_t nanos, int sampleRate) {
  return ffmpegLibrary().av_rescale_rnd(nanos, sampleRate, 1000000000, AV_ROUND_NEAR_INF);
}

// For example, 1024 samples at 44100 Hz become 1114.56 at 48000 Hz, returned as 1115.
std::int64_t convertSamples(std::int64_t samples, int fromRate, int toRate) {
  return ffmpegLibrary().av_rescale(samples, toRate, fromRate);
}

}  // namespace korvel::ffmpeg
