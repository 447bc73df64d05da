#pragma once
// The playback queue on the output: sources appended to it play back to back at the sample level,
// silence comes out while it is empty or paused, and it counts the sources not yet finished.
//
// The audio thread never waits on a lock: appends and stops are posted to an inbox that the
// render pass takes when it can (try-lock; otherwise at the next pass, while the queue it already
// holds goes on playing), and a seek, which moves the sounding source under the render lock,
// makes the one pass that meets it render silence instead of waiting. The render pass allocates
// nothing of its own (its lists keep their room) and hands the end of a source to a notice thread
// of the sink, so the audio thread neither waits for nor runs the player's bookkeeping. The sink
// outlives the output device, so a reopened device goes on from the next unplayed sample.
#include "commands/player/AudioSource.hxx"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace korvel::player {

class AudioSink {
 public:
  AudioSink(int sampleRate, int channels);
  ~AudioSink();
  AudioSink(const AudioSink&) = delete;
  AudioSink& operator=(const AudioSink&) = delete;

  // Fills `out` with `frames` frames. Called on the audio thread; never throws, never blocks.
  void render(float* out, std::size_t frames) noexcept;

  // Called on the sink's notice thread after a render pass in which a source played to its end.
  // Set it before the sink is rendered.
  void onSourceEnded(std::function<void()> notify) { sourceEnded_ = std::move(notify); }

  // Connects the source to the output format and appends it behind what the queue holds.
  // Throws std::runtime_error when the source cannot produce the output format.
  void append(std::unique_ptr<AudioSource> source);
  // Ends every source appended so far; the sink stays usable.
  void stop();
  void setPaused(bool paused) noexcept { paused_.store(paused); }
  bool paused() const noexcept { return paused_.load(); }
  // The sources appended and not yet finished, the sounding one included.
  std::size_t length() const noexcept { return static_cast<std::uint32_t>(ledger_.load()); }
  float volume() const noexcept { return volume_.load(); }
  void setVolume(float factor) noexcept { volume_.store(factor); }
  // Moves the sounding source to `position`; the next render pass continues from there. Waits
  // for a render pass in progress (one buffer at most). With an empty queue it succeeds at once.
  // Throws SeekError.
  void seek(ClockDuration position);

  int sampleRate() const noexcept { return sampleRate_; }
  int channels() const noexcept { return channels_; }

 private:
  // A source with the stop generation it was appended in: a source that ends after a stop of its
  // generation is no longer counted.
  struct Entry {
    std::unique_ptr<AudioSource> source;
    std::uint32_t generation = 0;
  };
  struct Request {
    enum class Kind { Append, Stop } kind;
    Entry entry;
  };

  // With renderLock_ held: moves what the inbox holds into the playing queue, if `wait` or the
  // inbox lock is free.
  void takeInbox(bool wait);
  // With renderLock_ held: the front source played to its end.
  void finishFront();
  // The notice thread: runs sourceEnded_ once for each pass that ended a source.
  void announceEndings();

  const int sampleRate_;
  const int channels_;
  // The stop generation (high 32 bits) and the count of unfinished sources (low 32 bits), changed
  // together so that a source ending on the audio thread is never counted against a later stop.
  std::atomic<std::uint64_t> ledger_{0};
  std::mutex inboxLock_;
  std::vector<Request> inbox_;                         // under inboxLock_
  std::vector<std::unique_ptr<AudioSource>> retired_;  // under inboxLock_; freed off the audio thread
  std::mutex renderLock_;
  // Under renderLock_; both keep their reserved room, so the audio thread does not allocate while
  // the queue holds no more than a few tracks.
  std::vector<Entry> playing_;
  std::vector<std::unique_ptr<AudioSource>> ended_;  // until handed to retired_
  std::function<void()> sourceEnded_;
  std::counting_semaphore<> endings_{0};  // released by the audio thread: a futex wake, no lock
  std::atomic<bool> closing_{false};
  std::thread notices_;
  std::atomic<bool> paused_{false};
  std::atomic<float> volume_{1.0f};
};

}  // namespace korvel::player
