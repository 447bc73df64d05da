#pragma once
// An open SDL2 audio output device playing interleaved 32-bit float samples produced by a render
// function on SDL's audio thread. Opening initialises SDL's audio subsystem (its driver is chosen
// by SDL, e.g. from SDL_AUDIODRIVER) and releases it again when the device closes. Move-only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvel::sdl {

// Why no device could be opened; what() is one of the fixed texts of openDefault().
class AudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AudioFormat {
  int sampleRate = 0;
  int channels = 0;
  int bufferFrames = 0;
  // What the sound server holds ahead of what is heard, in frames: one buffer, or several on
  // PulseAudio.
  int serverFrames = 0;
};

class AudioDevice {
 public:
  // Fills `frames` frames of `out` (format().channels samples each). Runs on the audio thread;
  // must not block for long.
  using Render = std::function<void(float* out, std::size_t frames)>;
  // What the output offers to take back before a render pass (Rewind): `unheard` frames are not
  // heard yet, and up to `frames` of the last ones can be taken back and played in their place,
  // as exactly as that. Or, where all of the last `silentAtLeast` of them are silence, up to
  // `atRead` frames can be played from wherever the output reads next (a moment after
  // `unheard - atRead` frames), whatever that turns out to be: the silence before them is the same.
  struct RewindOffer {
    std::size_t unheard = 0;
    std::size_t frames = 0;
    std::size_t atRead = 0;
    std::size_t silentAtLeast = 0;
  };
  // How many frames the owner takes back (0: none), and whether from the read position (`atRead`).
  struct Rewound {
    std::size_t frames = 0;
    bool atRead = false;
  };
  // Asked on the audio thread before a render pass, where the output can take back what it was
  // given and has not played yet (a PulseAudio stream that plays the frames as written). The
  // render function then renders the frames taken back first, which are played in their place,
  // and goes on as before. Must not block for long.
  using Rewind = std::function<Rewound(const RewindOffer& offer)>;

  // Opens the system's default output device with its preferred rate and channel count; when
  // that fails, every other output device in turn. With `keep`, the render function goes on
  // producing that rate and channel count, and SDL converts to the device's own. What the render
  // function makes is heard after up to one buffer and what the server holds (format()): about
  // 190 ms on PulseAudio, 170 to 340 ms elsewhere (longer when the device proposes more). The
  // device starts paused (silent) until start(). Blocks while the driver opens the device.
  // Throws AudioError with the first failure's text: "Could not find any output device" (no
  // driver or no device, a sound server without any output included) or "Error opening the
  // stream with the OS". The render function is not called once the device is lost. With
  // `rewind`, a pause, seek or volume change need not wait behind what the server holds.
  static AudioDevice openDefault(Render render, const AudioFormat* keep = nullptr, Rewind rewind = nullptr);

  ~AudioDevice();
  AudioDevice(AudioDevice&&) noexcept;
  AudioDevice& operator=(AudioDevice&&) noexcept;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  const AudioFormat& format() const noexcept;
  // True once the device has gone (removed, or its sound server ended): it renders no more and
  // is to be closed and replaced.
  bool lost() const noexcept;
  // When the audio thread found the device gone, if it has run since: from then on it asked the
  // render function for nothing more.
  std::optional<std::chrono::steady_clock::time_point> lostAt() const noexcept;
  // Lets the audio thread run the render function. Throws AudioError("Could not start playing
  // the stream") when SDL reports the device is not playing afterwards.
  void start();
  // After a change the rewind function answers for (a pause, seek or volume change): where the
  // output can take back what it holds, lets the audio thread do so at once instead of at the
  // next render pass, which may be one buffer or more away. Does nothing elsewhere. Never blocks.
  void wake() noexcept;

 private:
  struct State;
  explicit AudioDevice(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace korvel::sdl
