#pragma once
// Everything the native player knows: one record behind one blocking lock. The lock is never held
// across an asynchronous wait; a fault that escapes while it is held marks it poisoned for good,
// and from then on every player command answers the poisoned-lock text.
#include "commands/player/AudioSink.hxx"
#include "commands/player/ClockDuration.hxx"
#include "commands/player/TrackItem.hxx"
#include "shell/CommandFailure.hxx"
#include "wrap/sdl/AudioDevice.hxx"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel::player {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

using Instant = std::chrono::steady_clock::time_point;

struct AudioPlayer {
  std::optional<sdl::AudioDevice> output_stream;
  std::vector<TrackItem> playlist;
  std::uint64_t current_index = 0;
  ClockDuration accumulated;
  std::optional<ClockDuration> current_duration;
  std::optional<Instant> play_started;
  std::optional<ClockDuration> next_duration;
  std::shared_ptr<AudioSink> sink;
  std::uint64_t last_queue_len = 0;
  float amplify_decibel = 0.0f;
  float amplify_normalized = 1.0f;
  bool paused = false;
  bool seekable = false;
  // Set by stop_playback, cleared when a track is loaded or queued: the transport then reads
  // "STOPPED" whatever the playlist holds.
  bool stopped = false;
  // Loads of the current track (set_playlist, seek_index) between their bookkeeping and their
  // append: while one is in flight the sink's queue still shows the previous track, so the
  // advance check waits for it instead of moving the index past the track being loaded.
  std::uint32_t loads_in_flight = 0;
  // The playlist position of the last track handed to the sink since the last load (none after a
  // load of a path alone): a queueing step that finishes late, after the same track was queued by
  // another step and perhaps played out already, must not queue it a second time.
  std::optional<std::uint64_t> queued_index;
  // The output device was lost and is not open again yet.
  bool lost_output = false;
  // The output device was lost and none could be opened since: why, as the transport reports it.
  std::optional<std::string> output_error;
  // The last attempt to open a device again after a loss, so that polls do not retry on top of
  // one another.
  std::optional<Instant> output_retry;
  // The clock was running when the output was lost; it runs again once a device opens.
  bool clock_held = false;

  // A copy of the playlist entry at `index`, none at or past the end.
  std::optional<TrackItem> track_at(std::uint64_t index) const;
  // The position clock now, never past the current track's length where that is known.
  ClockDuration position(Instant now) const;
  // The sink's output device was lost: nothing sounds until one opens again.
  bool output_lost() const { return lost_output; }
};

// Owned by a shared pointer (the shell's registry, the tests' harness): the output's notices reach
// it through a weak pointer, so none outlives it.
class AudioPlayerState : public std::enable_shared_from_this<AudioPlayerState> {
 public:
  // The start values: empty playlist, index 0, no output and no sink, clock 0 and stopped, no
  // durations, queue count 0, 0 dB, normalized 1.0, not paused, not seekable.
  AudioPlayerState() = default;
  AudioPlayerState(const AudioPlayerState&) = delete;
  AudioPlayerState& operator=(const AudioPlayerState&) = delete;

  // Runs `step` on the record under the lock. Throws CommandFailure(kPoisonedLock) when the lock
  // is poisoned. A CommandFailure from `step` is an ordinary answer; any other exception poisons
  // the lock and is rethrown. Blocks while another command holds the lock.
  template <class Step>
  auto withPlayer(Step&& step) -> decltype(step(std::declval<AudioPlayer&>())) {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw shell::CommandFailure(std::string(kPoisonedLock));
    try {
      return step(player_);
    } catch (const shell::CommandFailure&) {
      throw;
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  AudioPlayer player_;
};

}  // namespace korvel::player
