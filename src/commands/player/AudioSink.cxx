#include "commands/player/AudioSink.hxx"

#include <algorithm>

#include <pthread.h>
#include <sched.h>

namespace korvel::player {

namespace {
constexpr std::uint64_t kCountMask = 0xffffffffu;
// Room kept in the render pass's lists: far more sources than a playlist queues at once.
constexpr std::size_t kRoom = 64;
// The record of rendered sound reaches this far back: far more than an output device holds.
constexpr int kRecordSeconds = 2;
// The render passes remembered: several seconds of them with the shortest buffers the output
// asks for (512 frames, on a sound server).
constexpr std::size_t kPassesKept = 512;
// Fades and volume ramps: long enough that no step is heard, short enough not to be heard as one.
constexpr int kFadeMillis = 5;
std::uint32_t generationOf(std::uint64_t ledger) { return static_cast<std::uint32_t>(ledger >> 32); }

// While a seek has the sounding source out of the queue, each render pass that comes meanwhile
// plays silence for the whole of its buffer (170 ms on a device without a sound server). The
// audio thread runs at a real-time priority where the user may (AudioDevice); the seeking thread
// takes the same for that stretch, so that a busy machine cannot hold a seek of a few
// milliseconds up across the passes. Where the scheduling cannot change it stays as it was; it
// goes back to what it was as the seek ends.
class SeekPriority {
 public:
  SeekPriority() {
    if (pthread_getschedparam(pthread_self(), &policy_, &param_) != 0) return;
    if (policy_ == SCHED_RR || policy_ == SCHED_FIFO) return;  // a real-time thread keeps its own
    sched_param raised{};
    raised.sched_priority = std::max(1, sched_get_priority_min(SCHED_RR));
    raised_ = pthread_setschedparam(pthread_self(), SCHED_RR, &raised) == 0;
  }
  ~SeekPriority() {
    if (raised_) pthread_setschedparam(pthread_self(), policy_, &param_);
  }
  SeekPriority(const SeekPriority&) = delete;
  SeekPriority& operator=(const SeekPriority&) = delete;

 private:
  int policy_ = SCHED_OTHER;
  sched_param param_{};
  bool raised_ = false;
};
// Moves what the audio thread retired into `freed`, keeping the retired list's room.
void takeRetired(std::vector<std::unique_ptr<AudioSource>>& from, std::vector<std::unique_ptr<AudioSource>>& freed) {
  freed.reserve(from.size());
  for (auto& source : from) freed.push_back(std::move(source));
  from.clear();
}
}  // namespace

AudioSink::AudioSink(int sampleRate, int channels)
    : sampleRate_(sampleRate),
      channels_(channels),
      record_(static_cast<std::size_t>(kRecordSeconds) * static_cast<std::size_t>(std::max(sampleRate, 1)) *
              static_cast<std::size_t>(std::max(channels, 1))),
      passes_(kPassesKept),
      fadeFrames_(static_cast<std::size_t>(std::max(sampleRate, 1000) * kFadeMillis / 1000)),
      tail_(fadeFrames_ * static_cast<std::size_t>(std::max(channels, 1))) {
  playing_.reserve(kRoom);
  ended_.reserve(kRoom);
  retired_.reserve(kRoom);
  notices_ = std::thread([this] { announceEndings(); });
}

AudioSink::~AudioSink() {
  closing_.store(true);
  endings_.release();
  notices_.join();
}

void AudioSink::announceEndings() {
  while (true) {
    endings_.acquire();
    if (closing_.load()) return;
    if (sourceEnded_) sourceEnded_();
  }
}

void AudioSink::takeInbox(bool wait) {
  std::unique_lock lock(inboxLock_, std::defer_lock);
  if (wait)
    lock.lock();
  else if (!lock.try_lock())
    return;
  for (Request& request : inbox_) {
    if (request.kind == Request::Kind::Stop) {
      for (Entry& entry : playing_) ended_.push_back(std::move(entry.source));
      playing_.clear();
      forgetRendered();
      // What is loaded next starts at its own beginning; the stopped sound is not faded.
      runFrames_ = 0;
      seekRun_ = false;
      audible_ = false;
      fadeInDue_ = false;
      resumeDue_ = false;
      tailFrames_ = 0;
    } else {
      playing_.push_back(std::move(request.entry));
    }
  }
  inbox_.clear();
  for (auto& source : ended_) retired_.push_back(std::move(source));
  ended_.clear();
}

void AudioSink::finishFront() {
  std::uint32_t generation = playing_.front().generation;
  std::uint64_t ledger = ledger_.load();
  while (generationOf(ledger) == generation && (ledger & kCountMask) > 0 &&
         !ledger_.compare_exchange_weak(ledger, ledger - 1)) {
  }
  ended_.push_back(std::move(playing_.front().source));
  playing_.erase(playing_.begin());
}

std::size_t AudioSink::renderReplay(float* out, std::size_t frames) {
  const std::size_t channels = static_cast<std::size_t>(channels_);
  const std::size_t capacity = record_.size() / channels;
  std::size_t done = 0;
  while (done < frames && replayAt_ < recordEnd_) {
    std::size_t at = static_cast<std::size_t>(replayAt_ % capacity);
    std::size_t n = std::min({frames - done, capacity - at, static_cast<std::size_t>(recordEnd_ - replayAt_)});
    std::copy_n(record_.data() + at * channels, n * channels, out + done * channels);
    done += n;
    replayAt_ += n;
  }
  return done;
}

void AudioSink::record(const float* in, std::size_t frames) {
  const std::size_t channels = static_cast<std::size_t>(channels_);
  const std::size_t capacity = record_.size() / channels;
  if (frames > capacity) {  // only the end fits
    in += (frames - capacity) * channels;
    recordEnd_ += frames - capacity;
    frames = capacity;
  }
  while (frames > 0) {
    std::size_t at = static_cast<std::size_t>(recordEnd_ % capacity);
    std::size_t n = std::min(frames, capacity - at);
    std::copy_n(in, n * channels, record_.data() + at * channels);
    in += n * channels;
    frames -= n;
    recordEnd_ += n;
  }
  replayAt_ = recordEnd_;
}

void AudioSink::forgetRendered() {
  recordFloor_ = recordEnd_;
  replayAt_ = recordEnd_;
}

ClockDuration AudioSink::replayUnheard(std::chrono::steady_clock::time_point lostAt, std::chrono::nanoseconds latency) {
  std::lock_guard lock(renderLock_);
  // A frame sounds `latency` after the render pass that made it, one frame after another at the
  // output's rate: the frame sounding when the device went was made in the last pass that began
  // `latency` before, that far into it.
  // The audio thread may find the device gone late on a busy machine; the device went before
  // the pass after the last one that reached it was due.
  const Pass* latest = nullptr;
  for (const Pass& pass : passes_)
    if (pass.at != std::chrono::steady_clock::time_point{} && (!latest || pass.at > latest->at)) latest = &pass;
  if (latest && latest->frames > 0) {
    auto due =
        latest->at + std::chrono::nanoseconds(static_cast<std::int64_t>(
                         latest->frames * 1'000'000'000ull / static_cast<std::uint64_t>(std::max(sampleRate_, 1))));
    lostAt = std::min(lostAt, due);
  }
  const auto sounding = lostAt - latency;
  const Pass* made = nullptr;
  const Pass* earliest = nullptr;
  for (const Pass& pass : passes_) {
    if (pass.at == std::chrono::steady_clock::time_point{}) continue;
    if (!earliest || pass.at < earliest->at) earliest = &pass;
    if (pass.at <= sounding && (!made || pass.at > made->at)) made = &pass;
  }
  std::uint64_t from = replayAt_;
  if (made) {
    auto into = std::chrono::duration_cast<std::chrono::nanoseconds>(sounding - made->at).count();
    auto frames = static_cast<std::uint64_t>(into) * static_cast<std::uint64_t>(sampleRate_) / 1'000'000'000ull;
    from = made->from + std::min<std::uint64_t>(frames, made->frames);
  } else if (earliest) {
    from = earliest->from;  // nothing made since then had sounded yet
  }
  const std::uint64_t capacity = record_.size() / static_cast<std::size_t>(channels_);
  const std::uint64_t oldest = recordEnd_ > capacity ? recordEnd_ - capacity : 0;
  from = std::max({from, recordFloor_, oldest});
  // The passes seen so far all lie before the replay: a second loss counts from the new ones.
  std::fill(passes_.begin(), passes_.end(), Pass{});
  runFrames_ = 0;
  seekRun_ = false;
  rewoundAt_.reset();
  if (from >= replayAt_) return {};
  std::uint64_t frames = replayAt_ - from;
  replayAt_ = from;
  return ClockDuration::fromNanos(
      static_cast<std::int64_t>(frames * 1'000'000'000ull / static_cast<std::uint64_t>(std::max(sampleRate_, 1))));
}

std::size_t AudioSink::renderSound(float* out, std::size_t frames, bool& ended) {
  const std::size_t channels = static_cast<std::size_t>(channels_);
  // What a lost device took with it (or a pause faded out) comes first, then the sources go on
  // where they were.
  std::size_t done = renderReplay(out, frames);
  const std::size_t replayed = done;
  // A source that ends part-way through the buffer hands over to the next one at the very next
  // sample: that is what makes queued tracks gapless.
  while (done < frames && !playing_.empty() && playing_.front().source) {
    done += playing_.front().source->read(out + done * channels, frames - done);
    if (done < frames) {
      finishFront();
      ended = true;
    }
  }
  if (done > replayed) record(out + replayed * channels, done - replayed);
  rendered_.fetch_add(done);
  return done;
}

void AudioSink::fade(float* out, std::size_t frames, bool in) const noexcept {
  const std::size_t channels = static_cast<std::size_t>(channels_);
  for (std::size_t k = 0; k < frames; ++k) {
    float gain = fadeInGain(in ? k : fadeFrames_ - 1 - k);
    for (std::size_t c = 0; c < channels; ++c) out[k * channels + c] *= gain;
  }
}

void AudioSink::applyVolume(float* out, std::size_t frames, bool ramp, float target) noexcept {
  const std::size_t channels = static_cast<std::size_t>(channels_);
  std::size_t k = 0;
  if (ramp && appliedVolume_ != target && frames > 0) {
    const float from = appliedVolume_;
    for (; k < frames && k < fadeFrames_; ++k) {
      float gain = from + (target - from) * fadeInGain(k);
      for (std::size_t c = 0; c < channels; ++c) out[k * channels + c] *= gain;
    }
    if (k < fadeFrames_) {  // the ramp goes on in the next pass
      appliedVolume_ = from + (target - from) * fadeInGain(k - 1);
      return;
    }
  }
  appliedVolume_ = target;
  if (target != 1.0f)
    for (std::size_t i = k * channels; i < frames * channels; ++i) out[i] *= target;
}

void AudioSink::render(float* out, std::size_t frames) noexcept {
  if (frames == 0) return;
  const std::size_t channels = static_cast<std::size_t>(channels_);
  std::fill(out, out + frames * channels, 0.0f);
  std::unique_lock lock(renderLock_, std::try_to_lock);
  if (!lock.owns_lock()) {  // a seek is moving the sounding source
    runBroken_.store(true);
    quietFrames_ += frames;
    return;
  }
  if (runBroken_.exchange(false)) runFrames_ = 0;
  takeInbox(false);
  const bool paused = paused_.load();
  const float volume = volume_.load();
  if (paused && !audible_ && tailFrames_ == 0) {
    // The silence of a pause: what resume renders may take its place.
    seekRun_ = false;
    if (!runSilent_) runFrames_ = 0;
    runSilent_ = true;
    runFrames_ = std::min(runFrames_ + frames, record_.size() / channels);
    rewoundAt_.reset();
    quietFrames_ += frames;
    return;
  }
  Pass& pass = passes_[nextPass_];
  pass = Pass{rewoundAt_.value_or(std::chrono::steady_clock::now()), replayAt_, 0};
  rewoundAt_.reset();
  nextPass_ = (nextPass_ + 1) % passes_.size();
  bool ended = false;
  const bool wasAudible = audible_;
  // Steady: the whole pass is sound of the sources read on from the end of the record, at a
  // level that does not move, so it can be rendered again from the record exactly as it was.
  bool steady =
      tailFrames_ == 0 && !paused && !fadeInDue_ && !resumeDue_ && replayAt_ == recordEnd_ && appliedVolume_ == volume;
  // A seek moves the source: this pass plays what it read ahead of the old position, then silence.
  const bool moving = !playing_.empty() && !playing_.front().source;
  std::size_t done = 0;
  if (tailFrames_ > 0) {  // a seek: the old position fades out first
    done = std::min(tailFrames_, frames);
    std::copy_n(tail_.data(), done * channels, out);
    tailFrames_ = 0;
    rendered_.fetch_add(done);
  }
  if (paused) {
    if (audible_ && done == 0) {
      // The sound fades out over the first few milliseconds, which resume plays again.
      resumeFrom_ = replayAt_;
      resumeDue_ = true;
      done = renderSound(out, std::min(fadeFrames_, frames), ended);
      fade(out, done, false);
      fadeInDue_ = true;
    }
    audible_ = false;
  } else {
    if (resumeDue_) {
      const std::uint64_t capacity = record_.size() / channels;
      const std::uint64_t oldest = recordEnd_ > capacity ? recordEnd_ - capacity : 0;
      if (resumeFrom_ >= std::max(recordFloor_, oldest) && resumeFrom_ < replayAt_) replayAt_ = resumeFrom_;
      resumeDue_ = false;
    }
    const std::size_t from = done;
    done += renderSound(out + from * channels, frames - from, ended);
    if (fadeInDue_ && done > from) {
      fade(out + from * channels, std::min(fadeFrames_, done - from), true);
      fadeInDue_ = false;
    }
    audible_ = done == frames && done > from;
  }
  pass.frames = done;
  steady = steady && done == frames && !ended;
  if (seekRun_ && moving && !paused && appliedVolume_ == volume) {
    // Still the seek's: taken back with the steady sound before it once the source is back.
    seekTail_ += done;
    seekFrames_ += frames;
  } else if (paused && done < frames) {
    // The pause's fade out is over: the silence after it is the start of the pause's silence.
    seekRun_ = false;
    runSilent_ = true;
    runFrames_ = frames - done;
  } else {
    seekRun_ = false;
    if (!steady || runSilent_) runFrames_ = 0;
    runSilent_ = false;
    if (steady) runFrames_ = std::min(runFrames_ + frames, record_.size() / channels);
  }
  if (!ended_.empty()) takeInbox(false);  // hands the ended sources over to be freed elsewhere
  lock.unlock();
  applyVolume(out, frames, wasAudible, volume);
  std::size_t quiet = 0;
  while (quiet < frames && std::all_of(out + (frames - 1 - quiet) * channels, out + (frames - quiet) * channels,
                                       [](float sample) { return sample == 0.0f; }))
    ++quiet;
  quietFrames_ = quiet == frames ? quietFrames_ + frames : quiet;
  if (ended) endings_.release();
}

void AudioSink::copyRecord(std::uint64_t from, std::size_t frames, float* out) const noexcept {
  const std::size_t channels = static_cast<std::size_t>(channels_);
  const std::size_t capacity = record_.size() / channels;
  while (frames > 0) {
    std::size_t at = static_cast<std::size_t>(from % capacity);
    std::size_t n = std::min(frames, capacity - at);
    std::copy_n(record_.data() + at * channels, n * channels, out);
    out += n * channels;
    from += n;
    frames -= n;
  }
}

void AudioSink::forgetPassesFrom(std::uint64_t from) noexcept {
  for (Pass& pass : passes_) {
    if (pass.at == std::chrono::steady_clock::time_point{}) continue;
    if (pass.from >= from)
      pass = Pass{};
    else if (pass.from + pass.frames > from)
      pass.frames = from - pass.from;
  }
}

AudioSink::Rewound AudioSink::taken(const RewindOffer& offer, std::size_t frames, bool atRead) noexcept {
  runFrames_ = 0;
  quietFrames_ -= std::min(quietFrames_, frames);
  // The first frame rendered again sounds after the rest of what the output holds; noted as made
  // the output's latency before that, as passes are.
  const auto soundsIn = std::chrono::nanoseconds(
      static_cast<std::int64_t>((offer.unheard - std::min(frames, offer.unheard)) * 1'000'000'000ull /
                                static_cast<std::uint64_t>(std::max(sampleRate_, 1))));
  rewoundAt_ = std::chrono::steady_clock::now() + soundsIn - std::chrono::nanoseconds(outputLatency_.load());
  return {frames, atRead};
}

AudioSink::Rewound AudioSink::rewindSeek(const RewindOffer& offer) noexcept {
  seekRun_ = false;
  const std::size_t silent = seekFrames_ - seekTail_;
  if (offer.atRead > 0 && quietFrames_ >= offer.silentAtLeast && offer.silentAtLeast >= offer.atRead) {
    // All the output holds unheard is silence (the passes while the source moved, or a quiet
    // stretch of the old position): nothing needs joining, and the new position fades in where
    // the output reads next, without waiting behind any of it. The old position's fade out, if
    // still to come, is silence or never reached.
    tailFrames_ = 0;
    return taken(offer, offer.atRead, true);
  }
  if (offer.frames >= seekFrames_ + fadeFrames_ && runFrames_ >= fadeFrames_) {
    // Back into the steady sound before the seek: the old position fades out from there, not
    // from the source's next frames, which the output never reached; whatever the passes made
    // since (the fade out read ahead, then silence) is played no more.
    const std::size_t n = std::min(offer.frames, seekFrames_ + runFrames_);
    const std::uint64_t from = seekFrom_ - (n - seekFrames_);
    copyRecord(from, fadeFrames_, tail_.data());
    fade(tail_.data(), fadeFrames_, false);
    tailFrames_ = fadeFrames_;
    audible_ = true;
    // What the passes made from there on is not heard: the lost-device replay counts the
    // rendering again instead.
    forgetPassesFrom(from);
    return taken(offer, n, false);
  }
  // The old position has faded out already: the new one fades in within the silence after it.
  if (silent == 0 || offer.frames == 0) return {};
  return taken(offer, std::min(offer.frames, silent), false);
}

AudioSink::Rewound AudioSink::rewind(const RewindOffer& offer) noexcept {
  if (!rewindDue_.load()) return {};
  std::unique_lock lock(renderLock_, std::try_to_lock);
  if (!lock.owns_lock()) return {};  // asked again before the next pass
  // While a seek moves the source there is nothing of the new position to render yet: the
  // output is asked again once it is back, and the passes made meanwhile are taken back then.
  if (seekRun_ && !playing_.empty() && !playing_.front().source) return {};
  rewindDue_.store(false);
  if (runBroken_.exchange(false)) {
    runFrames_ = 0;
    seekRun_ = false;
  }
  if (seekRun_) return rewindSeek(offer);
  std::size_t n = std::min(offer.frames, runFrames_);
  bool atRead = false;
  if (runSilent_) {
    // The pause's silence: only a resume has anything to be heard sooner; the silence taken back
    // is rendered again with the sound that resumes. Where all the output holds is that silence,
    // the sound resumes where the output reads next, without waiting behind any of it.
    if (paused_.load()) return {};
    if (offer.atRead > 0 && runFrames_ >= offer.silentAtLeast && offer.silentAtLeast >= offer.atRead) {
      n = offer.atRead;
      atRead = true;
    }
  }
  if (n == 0) return {};
  if (!runSilent_) {
    // A pause or a volume change: the stretch is played again from the record with it. (A seek's
    // fade out, read ahead where the run was broken, plays as it is.)
    if (tailFrames_ > 0 || replayAt_ != recordEnd_) return {};
    const std::uint64_t from = recordEnd_ - n;
    replayAt_ = from;
    forgetPassesFrom(from);
  }
  return taken(offer, n, atRead);
}

void AudioSink::append(std::unique_ptr<AudioSource> source) {
  source->connect(sampleRate_, channels_);
  std::vector<std::unique_ptr<AudioSource>> freed;
  std::lock_guard lock(inboxLock_);
  std::uint64_t ledger = ledger_.fetch_add(1) + 1;
  inbox_.push_back(Request{Request::Kind::Append, Entry{std::move(source), generationOf(ledger)}});
  takeRetired(retired_, freed);  // freed after the lock is released (declared before it)
}

void AudioSink::stop() {
  std::vector<std::unique_ptr<AudioSource>> freed;
  std::vector<Request> dropped;
  std::lock_guard lock(inboxLock_);
  std::uint64_t ledger = ledger_.load();
  while (!ledger_.compare_exchange_weak(ledger, (std::uint64_t{generationOf(ledger) + 1u}) << 32)) {
  }
  // Appends the audio thread has not taken yet end here; the stop itself reaches what it plays.
  dropped.swap(inbox_);
  inbox_.reserve(kRoom);
  inbox_.push_back(Request{Request::Kind::Stop, Entry{}});
  takeRetired(retired_, freed);
}

void AudioSink::seek(ClockDuration position) {
  // One seek at a time: a second one waits here, never the audio thread.
  std::lock_guard seeking(seekLock_);
  const SeekPriority priority;
  std::unique_ptr<AudioSource> moving;
  {
    std::lock_guard lock(renderLock_);
    takeInbox(true);
    if (playing_.empty()) return;
    // While sounding, the old position's next few milliseconds are read before the seek and faded
    // out, for the next pass to play before the new position fades in.
    if (audible_ && !paused_.load() && tailFrames_ == 0) {
      tailFrames_ = playing_.front().source->read(tail_.data(), fadeFrames_);
      fade(tail_.data(), tailFrames_, false);
    }
    // The source leaves the queue while it moves: its place stays, empty, and the passes meanwhile
    // render the tail and then silence, neither waiting for the seek nor going on to the next
    // source. The seek and the decoding of the new position's first frames (file reads, perhaps
    // over the network) run on this thread, outside the lock.
    moving = std::move(playing_.front().source);
    if (!seekRun_ && !paused_.load()) {
      // What the passes render from here until the output takes it back can all be played over
      // with the new position: the steady sound before (runFrames_, ending at the record's end)
      // and what they make while the source moves.
      seekRun_ = true;
      seekFrom_ = recordEnd_;
      seekFrames_ = 0;
      seekTail_ = 0;
      if (runSilent_) {
        // A resume not yet rendered: the run is silence, and so is what the seek begins with.
        seekFrames_ = runFrames_;
        runFrames_ = 0;
        runSilent_ = false;
      }
    }
    forgetRendered();
    resumeDue_ = false;
    fadeInDue_ = true;
    rewindDue_.store(true);
  }
  std::optional<SeekError> failed;
  try {
    moving->seek(position);
  } catch (const SeekError& e) {
    failed = e;  // the source goes back where it was: it fades in again just after the tail
  }
  {
    std::lock_guard lock(renderLock_);
    takeInbox(true);
    // A stop while the source moved ended its place (and whatever was appended since plays): the
    // source is freed here, off the audio thread.
    if (!playing_.empty() && !playing_.front().source) {
      playing_.front().source = std::move(moving);
      rewindDue_.store(true);
    }
  }
  moving.reset();
  if (failed) throw *failed;
}

}  // namespace korvel::player
