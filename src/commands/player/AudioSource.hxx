#pragma once
// One playable sound for the sink: produces interleaved 32-bit float frames in the output's format.
// A source is built on the blocking pool, then owned and read by the sink (under the sink's lock,
// on the audio thread), so it must not be shared.
#include "commands/player/ClockDuration.hxx"

#include <cstddef>
#include <stdexcept>

namespace korvel::player {

// A seek the source could not carry out; what() describes why.
class SeekError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Sets the format the source must produce; called once by the sink before the first read.
  // Throws std::runtime_error when the conversion cannot be set up.
  virtual void connect(int sampleRate, int channels) = 0;
  // Writes up to `frames` frames; a shorter count means the source has ended. Never throws.
  virtual std::size_t read(float* out, std::size_t frames) = 0;
  // Moves to `position` from the start. Throws SeekError.
  virtual void seek(ClockDuration position) = 0;
};

}  // namespace korvel::player
