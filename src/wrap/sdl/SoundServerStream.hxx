#pragma once
// The PulseAudio playback stream under an SDL output (SoundServerQueue.hxx notes which one): what
// it holds that has not been heard yet, and rewriting the end of it.
//
// SDL 2.26's PulseAudio driver drives its stream from a plain libpulse main loop that only its
// audio thread iterates, between the calls of the render function; nothing else in the process
// touches that stream, context or loop. So these calls are safe on that thread, from inside the
// render function, and on no other.
#include <cstddef>
#include <cstdint>
#include <optional>

struct pa_stream;

namespace korvel::sdl {

class SoundServerStream {
 public:
  // `stream` plays interleaved 32-bit floats, `channels` a frame; nullptr makes a stream that
  // does nothing.
  SoundServerStream(pa_stream* stream, int sampleRate, int channels) noexcept
      : stream_(stream), sampleRate_(sampleRate), channels_(channels) {}

  // Whether the server plays exactly the frames written here (float samples at this rate and
  // channel count, nothing converted on the way), so that a frame written is a frame heard.
  bool playsAsWritten() const noexcept;
  pa_stream* stream() const noexcept { return stream_; }
  struct Unheard {
    // The frames written that the listener has not heard yet: what the stream holds and what its
    // sink has taken from it and not played.
    std::size_t frames = 0;
    // Of those, what the sink has taken (and may not give back) and what is on the way to it.
    std::size_t sinkFrames = 0;
    // When the server's figures behind these were taken (its timing's timestamp, microseconds).
    std::uint64_t takenAt = 0;
  };
  // From the stream's interpolated timing; none while the stream has no timing yet, is not
  // playing, or has run dry.
  std::optional<Unheard> unheard() const noexcept;
  // How many frames have been written to the stream so far, as the stream counts them; none
  // while its count is not known.
  std::optional<std::uint64_t> framesWritten() const noexcept;
  // Replaces the last `frames` frames written with `data` (`frames` frames); the stream's write
  // position ends where it was. False when the server refused it (the stream has gone).
  bool rewriteEnd(const float* data, std::size_t frames) noexcept;
  // Writes `data` (`frames` frames) where the server reads next from the stream, in place of what
  // it holds there; the stream's write position then ends behind it. Placed by the server as it
  // takes the write in, so nothing of it lands where its sink has already read, however late
  // that is. False when the server refused it (the stream has gone).
  bool writeAtRead(const float* data, std::size_t frames) noexcept;

 private:
  pa_stream* stream_;
  int sampleRate_;
  int channels_;
};

}  // namespace korvel::sdl
