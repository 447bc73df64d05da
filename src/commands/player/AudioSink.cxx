#include "commands/player/AudioSink.hxx"

#include <algorithm>

namespace korvel::player {

namespace {
constexpr std::uint64_t kCountMask = 0xffffffffu;
// Room kept in the render pass's lists: far more sources than a playlist queues at once.
constexpr std::size_t kRoom = 64;
std::uint32_t generationOf(std::uint64_t ledger) { return static_cast<std::uint32_t>(ledger >> 32); }
// Moves what the audio thread retired into `freed`, keeping the retired list's room.
void takeRetired(std::vector<std::unique_ptr<AudioSource>>& from, std::vector<std::unique_ptr<AudioSource>>& freed) {
  freed.reserve(from.size());
  for (auto& source : from) freed.push_back(std::move(source));
  from.clear();
}
}  // namespace

AudioSink::AudioSink(int sampleRate, int channels) : sampleRate_(sampleRate), channels_(channels) {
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

void AudioSink::render(float* out, std::size_t frames) noexcept {
  const std::size_t channels = static_cast<std::size_t>(channels_);
  std::fill(out, out + frames * channels, 0.0f);
  if (paused_.load()) return;
  std::unique_lock lock(renderLock_, std::try_to_lock);
  if (!lock.owns_lock()) return;  // a seek is moving the sounding source
  takeInbox(false);
  bool ended = false;
  std::size_t done = 0;
  // A source that ends part-way through the buffer hands over to the next one at the very next
  // sample: that is what makes queued tracks gapless.
  while (done < frames && !playing_.empty()) {
    done += playing_.front().source->read(out + done * channels, frames - done);
    if (done < frames) {
      finishFront();
      ended = true;
    }
  }
  if (!ended_.empty()) takeInbox(false);  // hands the ended sources over to be freed elsewhere
  lock.unlock();
  float volume = volume_.load();
  if (volume != 1.0f)
    for (std::size_t i = 0; i < frames * channels; ++i) out[i] *= volume;
  if (ended) endings_.release();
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
  std::lock_guard lock(renderLock_);
  takeInbox(true);
  if (playing_.empty()) return;
  playing_.front().source->seek(position);
}

}  // namespace korvel::player
