#pragma once
// The playback queue on the output: sources appended to it play back to back at the sample level,
// silence comes out while it is empty or paused, and it counts the sources not yet finished. The
// audio thread renders it under the sink's own queue lock, which every other operation takes only
// briefly (at most the length of one render pass), so no call waits without bound.
#include "commands/player/AudioSource.hxx"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace korvel::player {

class AudioSink {
public:
  AudioSink(int sampleRate, int channels);

  // Fills `out` with `frames` frames. Called on the audio thread; never throws.
  void render(float* out, std::size_t frames) noexcept;

  // Connects the source to the output format and appends it behind what the queue holds.
  // Throws std::runtime_error when the source cannot produce the output format.
  void append(std::unique_ptr<AudioSource> source);
  // Ends every source appended so far; the sink stays usable.
  void stop();
  void setPaused(bool paused) noexcept { paused_.store(paused); }
  bool paused() const noexcept { return paused_.load(); }
  // The sources appended and not yet finished, the sounding one included.
  std::size_t length() const noexcept { return length_.load(); }
  float volume() const noexcept { return volume_.load(); }
  void setVolume(float factor) noexcept { volume_.store(factor); }
  // Moves the sounding source to `position`; the next render pass continues from there. With an
  // empty queue it succeeds at once. Throws SeekError.
  void seek(ClockDuration position);

  int sampleRate() const noexcept { return sampleRate_; }
  int channels() const noexcept { return channels_; }

private:
  const int sampleRate_;
  const int channels_;
  std::mutex queueLock_;
  std::deque<std::unique_ptr<AudioSource>> queue_;
  std::atomic<std::size_t> length_{0};
  std::atomic<bool> paused_{false};
  std::atomic<float> volume_{1.0f};
};

} // namespace korvel::player
