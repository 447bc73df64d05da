#pragma once
// The playback queue on the output: sources appended to it play back to back at the sample level,
// silence comes out while it is empty or paused, and it counts the sources not yet finished.
//
// The audio thread never waits on a lock: appends and stops are posted to an inbox that the
// render pass takes when it can (try-lock; otherwise at the next pass, while the queue it already
// holds goes on playing). A seek takes the sounding source out of the queue for as long as it
// moves (the passes meanwhile play the old position's fade out, then silence) and puts it back
// once the new position's first frames are decoded: the render lock is held only to take it out
// and to put it back, never across the file reads and decoding of the seek. The render pass allocates
// nothing of its own (its lists keep their room) and hands the end of a source to a notice thread
// of the sink, so the audio thread neither waits for nor runs the player's bookkeeping. The sink
// outlives the output device, so a reopened device goes on from the next unplayed sample.
//
// Nothing the listener can do makes the sound jump (a click): a pause fades the sound out over a
// few milliseconds, which are played again on resume as the sound fades back in; a seek fades out
// the old position and fades in the new one; a volume change moves over the same few
// milliseconds. Joins between queued sources and the start of a source are never faded.
//
// Where the output lets it take back what it holds unheard (rewind()), a pause, resume, seek or
// volume change is rendered again from just ahead of what is being heard, in place of what the
// output held, and so is heard within a few milliseconds instead of behind all of it. The stretch
// taken back is one the sink can render again exactly as it was up to that point: steady sound
// from its record (no fade, ramp, replay or end of a source in it) or the silence of a pause; so
// the sound stays continuous at the join, and the frames taken back are played again later (a
// pause) or dropped as they would have been (a seek).
#include "commands/player/AudioSource.hxx"
#include "wrap/sdl/AudioDevice.hxx"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
  void setPaused(bool paused) noexcept {
    if (paused_.exchange(paused) != paused) rewindDue_.store(true);
  }
  bool paused() const noexcept { return paused_.load(); }
  // The sources appended and not yet finished, the sounding one included.
  std::size_t length() const noexcept { return static_cast<std::uint32_t>(ledger_.load()); }
  float volume() const noexcept { return volume_.load(); }
  void setVolume(float factor) noexcept {
    if (volume_.exchange(factor) != factor) rewindDue_.store(true);
  }
  // Moves the sounding source to `position`; the next render pass after it returns continues from
  // there. Blocks on the source's seek (file reads and decoding), which runs on the caller's
  // thread; render passes meanwhile go on without it. With an empty queue it succeeds at once.
  // Throws SeekError (the source then fades in again where it was).
  void seek(ClockDuration position);

  // What an output offers to take back, and what the sink takes of it: the device's own terms.
  using RewindOffer = sdl::AudioDevice::RewindOffer;
  using Rewound = sdl::AudioDevice::Rewound;
  // Called on the audio thread before a render pass, by an output that can take back what it was
  // given. When a pause, resume, seek or volume change waits behind it, answers how much the sink
  // takes back (at most what was offered), and the next render pass renders that many again with
  // the change in effect, for the output to play in their place. Only a resume and a seek take the
  // read position, where all the output holds unheard is silence: silence is the same wherever it
  // ends. While a seek moves the source nothing is taken back; the passes rendered meanwhile are
  // taken back with the rest once it is back. Never blocks.
  Rewound rewind(const RewindOffer& offer) noexcept;
  // How long after a render pass the output plays what it made, as replayUnheard() is told: the
  // passes rendered again in place of others are noted as if made that long before they sound.
  void setOutputLatency(std::chrono::nanoseconds latency) noexcept { outputLatency_.store(latency.count()); }

  int sampleRate() const noexcept { return sampleRate_; }
  int channels() const noexcept { return channels_; }

  // After the output device was lost at `lostAt`: the sound it was given that had not sounded by
  // then (a frame sounds `latency` after the render pass that made it) is played again by the
  // next render passes, from the sink's own record of what it rendered, before they go on.
  // Answers how much is played again. Nothing before the last stop, load or seek is played
  // again. Call it while no device renders the sink.
  ClockDuration replayUnheard(std::chrono::steady_clock::time_point lostAt, std::chrono::nanoseconds latency);
  // Sound frames rendered so far (silence not counted), the ones played again included.
  std::uint64_t renderedFrames() const noexcept { return rendered_.load(); }
  // The length of a fade, in frames: 5 ms at the sink's rate.
  std::size_t fadeFrames() const noexcept { return fadeFrames_; }
  // The gain of frame `k` of a fade in (a fade out runs the other way); never exactly 0 or 1.
  float fadeInGain(std::size_t k) const noexcept {
    return static_cast<float>(k + 1) / static_cast<float>(fadeFrames_ + 1);
  }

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
  // With renderLock_ held: fills `out` from the record of rendered sound while a replay is due;
  // answers the frames filled.
  std::size_t renderReplay(float* out, std::size_t frames);
  // With renderLock_ held: adds the frames just rendered from the sources to the record.
  void record(const float* in, std::size_t frames);
  // With renderLock_ held: nothing rendered so far is to be played again (a stop, load or seek).
  void forgetRendered();
  // With renderLock_ held: fills `out` from what is to be played again, then from the sources,
  // and records it; answers the frames filled and sets `ended` when a source finished.
  std::size_t renderSound(float* out, std::size_t frames, bool& ended);
  // Multiplies `frames` frames of `out` by the fade-in gains (or fade-out, with `out` false).
  void fade(float* out, std::size_t frames, bool in) const noexcept;
  // Moves the applied volume towards `target` over a fade's length.
  void applyVolume(float* out, std::size_t frames, bool ramp, float target) noexcept;
  // With renderLock_ held: copies `frames` frames of the record from position `from` to `out`.
  void copyRecord(std::uint64_t from, std::size_t frames, float* out) const noexcept;
  // With renderLock_ held: the passes from record position `from` on are not heard.
  void forgetPassesFrom(std::uint64_t from) noexcept;
  // With renderLock_ held: the output takes back `frames` (from its read position: `atRead`).
  Rewound taken(const RewindOffer& offer, std::size_t frames, bool atRead) noexcept;
  // With renderLock_ held: rewind() where a seek's stretch waits to be taken back.
  Rewound rewindSeek(const RewindOffer& offer) noexcept;

  // One render pass as the record saw it: when it began, where in the record it started and how
  // many frames of sound it made.
  struct Pass {
    std::chrono::steady_clock::time_point at;
    std::uint64_t from = 0;
    std::uint64_t frames = 0;
  };

  const int sampleRate_;
  const int channels_;
  // The stop generation (high 32 bits) and the count of unfinished sources (low 32 bits), changed
  // together so that a source ending on the audio thread is never counted against a later stop.
  std::atomic<std::uint64_t> ledger_{0};
  std::mutex inboxLock_;
  std::vector<Request> inbox_;                         // under inboxLock_
  std::vector<std::unique_ptr<AudioSource>> retired_;  // under inboxLock_; freed off the audio thread
  std::mutex seekLock_;                                // held through a seek, so that one moves the source at a time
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

  // The record of rendered sound (before the volume), a ring of the last few seconds, and the
  // last render passes: what a lost device took with it is played again from here. Under
  // renderLock_. Positions count frames since the sink began; `recordEnd_` is where the next
  // rendered frame goes, `replayAt_` the next frame to play again (equal to it when no replay is
  // due), `recordFloor_` the first frame that may be played again.
  std::vector<float> record_;
  std::uint64_t recordEnd_ = 0;
  std::uint64_t replayAt_ = 0;
  std::uint64_t recordFloor_ = 0;
  std::vector<Pass> passes_;  // a ring
  std::size_t nextPass_ = 0;
  std::atomic<std::uint64_t> rendered_{0};

  // Fades, under renderLock_. `audible_`: the last pass ended in sound at full level (so a pause
  // or seek must fade it out). `fadeInDue_`: the next sound begins mid-signal (a resume, a seek).
  // `resumeFrom_`: where in the record the pause's fade out began, played again on resume.
  // `tail_`: the old position's fade out, made by a seek for the next pass to play first.
  const std::size_t fadeFrames_;
  bool audible_ = false;
  bool fadeInDue_ = false;
  bool resumeDue_ = false;
  std::uint64_t resumeFrom_ = 0;
  std::vector<float> tail_;
  std::size_t tailFrames_ = 0;
  float appliedVolume_ = 1.0f;  // the audio thread's own

  // What the output can be asked to give back (rewind()). `runFrames_`: the frames of the last
  // render passes that the sink can render again as they were, the end of the record's sound
  // (`runSilent_` false) or the silence of a pause (true); under renderLock_. `runBroken_`: a pass
  // that could not take the lock rendered silence, which ends the run. `rewindDue_`: a change
  // waits to be heard. `rewoundAt_`: when the pass rendering a taken-back stretch is to be noted
  // as made (see setOutputLatency).
  std::size_t runFrames_ = 0;
  bool runSilent_ = false;
  std::atomic<bool> runBroken_{false};
  std::atomic<bool> rewindDue_{false};
  std::optional<std::chrono::steady_clock::time_point> rewoundAt_;
  std::atomic<std::int64_t> outputLatency_{0};
  // A seek's stretch, under renderLock_ (`seekRun_`): from when a seek takes the sounding source
  // out until the output takes back what was rendered since, the passes (the old position's fade
  // out, then silence) are counted here, `seekFrames_` in all and `seekTail_` of the fade out,
  // not as a run of their own: what the output takes back may reach past them into the steady
  // sound before (`runFrames_`, ending at record position `seekFrom_`), so that a pass that comes
  // while the source moves does not leave the new position to be heard behind all the output
  // holds.
  bool seekRun_ = false;
  std::uint64_t seekFrom_ = 0;
  std::size_t seekFrames_ = 0;
  std::size_t seekTail_ = 0;
  // How many of the last frames rendered are silence (every sample 0), the output's rendering
  // again included; the audio thread's own.
  std::size_t quietFrames_ = 0;
};

}  // namespace korvel::player
