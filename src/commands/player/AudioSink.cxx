#include "commands/player/AudioSink.hxx"

#include <algorithm>

namespace korvel::player {

AudioSink::AudioSink(int sampleRate, int channels) : sampleRate_(sampleRate), channels_(channels) {}

void AudioSink::render(float* out, std::size_t frames) noexcept {
  const std::size_t channels = static_cast<std::size_t>(channels_);
  std::fill(out, out + frames * channels, 0.0f);
  if (paused_.load()) return;
  std::deque<std::unique_ptr<AudioSource>> finished;
  {
    std::lock_guard lock(queueLock_);
    std::size_t done = 0;
    // A source that ends part-way through the buffer hands over to the next one at the very next
    // sample: that is what makes queued tracks gapless.
    while (done < frames && !queue_.empty()) {
      std::size_t got = queue_.front()->read(out + done * channels, frames - done);
      done += got;
      if (done < frames) {
        finished.push_back(std::move(queue_.front()));
        queue_.pop_front();
        length_.store(queue_.size());
      }
    }
  }
  float volume = volume_.load();
  if (volume != 1.0f)
    for (std::size_t i = 0; i < frames * channels; ++i) out[i] *= volume;
  // `finished` is released here, outside the queue lock.
}

void AudioSink::append(std::unique_ptr<AudioSource> source) {
  source->connect(sampleRate_, channels_);
  std::lock_guard lock(queueLock_);
  queue_.push_back(std::move(source));
  length_.store(queue_.size());
}

void AudioSink::stop() {
  std::deque<std::unique_ptr<AudioSource>> stopped;
  {
    std::lock_guard lock(queueLock_);
    stopped.swap(queue_);
    length_.store(0);
  }
}

void AudioSink::seek(ClockDuration position) {
  std::lock_guard lock(queueLock_);
  if (queue_.empty()) return;
  queue_.front()->seek(position);
}

} // namespace korvel::player
