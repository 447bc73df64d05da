#include "wrap/sdl/SoundServerStream.hxx"

#include <pulse/sample.h>
#include <pulse/timeval.h>
#include <pulse/stream.h>

namespace korvel::sdl {

bool SoundServerStream::playsAsWritten() const noexcept {
  if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return false;
  const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
  return spec && spec->format == PA_SAMPLE_FLOAT32NE && static_cast<int>(spec->rate) == sampleRate_ &&
         static_cast<int>(spec->channels) == channels_;
}

std::optional<SoundServerStream::Unheard> SoundServerStream::unheard() const noexcept {
  if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY || pa_stream_is_corked(stream_) != 0)
    return std::nullopt;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  // An underrun leaves the server's read position past what was written: nothing it holds is
  // known to be unheard.
  if (!timing || timing->playing == 0 || timing->read_index > timing->write_index) return std::nullopt;
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream_, &latency, &negative) != 0 || negative != 0) return std::nullopt;
  auto frames = [&](pa_usec_t usec) {
    return static_cast<std::size_t>(usec * static_cast<pa_usec_t>(sampleRate_) / PA_USEC_PER_SEC);
  };
  return Unheard{frames(latency), frames(timing->sink_usec + timing->transport_usec),
                 pa_timeval_load(&timing->timestamp)};
}

std::optional<std::uint64_t> SoundServerStream::framesWritten() const noexcept {
  if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return std::nullopt;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  if (!timing || timing->write_index_corrupt != 0 || timing->write_index < 0) return std::nullopt;
  const auto frameBytes = static_cast<std::uint64_t>(channels_) * sizeof(float);
  const auto bytes = static_cast<std::uint64_t>(timing->write_index);
  if (frameBytes == 0 || bytes % frameBytes != 0) return std::nullopt;
  return bytes / frameBytes;
}

bool SoundServerStream::rewriteEnd(const float* data, std::size_t frames) noexcept {
  if (!stream_ || frames == 0) return false;
  const std::size_t bytes = frames * static_cast<std::size_t>(channels_) * sizeof(float);
  // Written relative to the write position, that far back: the server plays this in place of
  // what it held there (rewinding its sink if the sink had already taken it), and the next write
  // follows it as before.
  return pa_stream_write(stream_, data, bytes, nullptr, -static_cast<std::int64_t>(bytes), PA_SEEK_RELATIVE) == 0;
}

bool SoundServerStream::writeAtRead(const float* data, std::size_t frames) noexcept {
  if (!stream_ || frames == 0) return false;
  const std::size_t bytes = frames * static_cast<std::size_t>(channels_) * sizeof(float);
  return pa_stream_write(stream_, data, bytes, nullptr, 0, PA_SEEK_RELATIVE_ON_READ) == 0;
}

}  // namespace korvel::sdl
