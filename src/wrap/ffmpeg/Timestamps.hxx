#pragma once
// Conversions between a stream's timestamps (in its time base), sample counts at a sample rate,
// and nanoseconds. Integer arithmetic without overflow (libavutil's rescaling).
extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>

namespace korvel::ffmpeg {

// A timestamp span as samples at `sampleRate`, rounded to the nearest.
std::int64_t timestampToSamples(std::int64_t timestamp, AVRational timeBase, int sampleRate);
// Samples at `sampleRate` as a timestamp span, rounded up: the span covers every sample.
std::int64_t samplesToTimestampCeil(std::int64_t samples, int sampleRate, AVRational timeBase);
// Nanoseconds as a timestamp, rounded to the nearest.
std::int64_t nanosToTimestamp(std::int64_t nanos, AVRational timeBase);
// A timestamp as nanoseconds, rounded to the nearest.
std::int64_t timestampToNanos(std::int64_t timestamp, AVRational timeBase);
// Nanoseconds as samples at `sampleRate`, rounded to the nearest (ties away from zero).
std::int64_t nanosToSamples(std::int64_t nanos, int sampleRate);
// A sample count at one rate as the count at another, rounded to the nearest.
std::int64_t convertSamples(std::int64_t samples, int fromRate, int toRate);

}  // namespace korvel::ffmpeg
