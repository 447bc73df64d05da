#include "commands/player/PlayerSteps.hxx"

#include "commands/player/PlayerLog.hxx"
#include "commands/player/TrackDecode.hxx"
#include "commands/player/TrackFetch.hxx"

#include <limits>
#include <utility>

namespace korvel::player {

namespace {

using shell::CommandFailure;

std::pair<float, float> gainSettings(AudioPlayerState& state) {
  return state.withPlayer(
      [](AudioPlayer& p) { return std::make_pair(p.amplify_decibel, p.amplify_normalized); });
}

// Fetches and decodes one track without holding the lock.
boost::asio::awaitable<DecodedTrack> prepareTrack(AudioPlayerState& state, shell::Runtime& runtime,
                                                  const std::string& path, bool printLoad) {
  auto [db, normalized] = gainSettings(state);
  FetchedTrack bytes = co_await fetchTrackSource(runtime, path);
  if (printLoad) printLine("Load | " + printableAddress(path) + " | fetched: " + (bytes ? "true" : "false"));
  // The job lives in this frame and the closure holds only a reference: GCC 12 destroys a
  // temporary inside a co_await expression twice, which a closure owning strings would not survive.
  struct Job {
    FetchedTrack bytes;
    std::string path;
    float db, normalized;
  } job{std::move(bytes), path, db, normalized};
  try {
    co_return co_await runtime.onBlocking([&job] {
      return decodeTrackBlocking(std::move(job.bytes), job.path, job.db, job.normalized);
    });
  } catch (const CommandFailure&) {
    throw;
  } catch (const std::exception& e) {
    throw CommandFailure("Join error: " + std::string(e.what()));
  }
}

} // namespace

void ensureSink(AudioPlayer& player) {
  if (player.sink) return;
  // The render function reaches the sink through this slot; it is filled before the device runs.
  auto slot = std::make_shared<std::shared_ptr<AudioSink>>();
  try {
    sdl::AudioDevice device = sdl::AudioDevice::openDefault([slot](float* out, std::size_t frames) {
      (*slot)->render(out, frames);
    });
    *slot = std::make_shared<AudioSink>(device.format().sampleRate, device.format().channels);
    device.start();
    player.output_stream.emplace(std::move(device));
    player.sink = *slot;
  } catch (const sdl::AudioError& e) {
    throw CommandFailure(std::string(e.what()));
  }
}

boost::asio::awaitable<void> loadCurrentTrack(AudioPlayerState& state, shell::Runtime& runtime,
                                              std::string path, std::string /*id*/) {
  DecodedTrack track = co_await prepareTrack(state, runtime, path, true);
  state.withPlayer([&](AudioPlayer& p) {
    ensureSink(p);
    if (p.sink->length() > 0) p.sink->stop();
    p.sink->append(std::move(track.source));
    p.sink->setPaused(false);
    p.current_duration = track.duration;
    p.accumulated = {};
    p.play_started = std::chrono::steady_clock::now();
    p.paused = false;
    p.seekable = track.seekable;
    p.next_duration.reset();
    p.last_queue_len = 1;
    p.stopped = false;
  });
}

boost::asio::awaitable<void> enqueueNextTrack(AudioPlayerState& state, shell::Runtime& runtime,
                                              std::string path, std::string /*id*/) {
  DecodedTrack track = co_await prepareTrack(state, runtime, path, false);
  state.withPlayer([&](AudioPlayer& p) {
    ensureSink(p);
    p.sink->append(std::move(track.source));
    p.next_duration = track.duration;
    p.last_queue_len = p.sink->length();
    p.stopped = false;
  });
}

void stopPlayback(AudioPlayerState& state) {
  state.withPlayer([](AudioPlayer& p) {
    if (p.sink) p.sink->stop();
    p.accumulated = {};
    p.play_started.reset();
    p.paused = false;
    p.current_duration.reset();
    // Stopped means stopped: the emptied queue is the new reference, so no later check takes the
    // stop for the end of a track and moves on.
    p.last_queue_len = p.sink ? p.sink->length() : 0;
    p.stopped = true;
  });
}

void pausePlayback(AudioPlayerState& state) {
  state.withPlayer([](AudioPlayer& p) {
    if (p.paused) return;
    if (p.sink) p.sink->setPaused(true);
    p.paused = true;
    if (p.play_started)
      p.accumulated = p.accumulated + ClockDuration::since(*p.play_started,
                                                           std::chrono::steady_clock::now());
    p.play_started.reset();
  });
}

std::optional<TrackItem> checkTrackAdvance(AudioPlayer& p, Instant now) {
  if (!p.sink || p.loads_in_flight > 0) return std::nullopt;
  std::uint64_t n = p.sink->length();
  std::optional<TrackItem> following;
  if (n < p.last_queue_len) {
    bool wasPlaying = p.play_started.has_value();
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    if (p.current_index < kMax) ++p.current_index;
    p.current_duration = p.next_duration;
    p.next_duration.reset();
    p.play_started = now;
    p.accumulated = {};
    if (n >= 1 && wasPlaying && p.current_index < kMax) following = p.track_at(p.current_index + 1);
  }
  p.last_queue_len = n;
  return following;
}

} // namespace korvel::player
