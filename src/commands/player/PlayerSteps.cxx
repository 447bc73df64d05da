#include "commands/player/PlayerSteps.hxx"

#include "commands/player/PlayerLog.hxx"
#include "commands/player/PlayerOutput.hxx"
#include "commands/player/TrackDecode.hxx"
#include "commands/player/TrackFetch.hxx"

#include <boost/asio/detached.hpp>

#include <limits>
#include <utility>

namespace korvel::player {

namespace {

using shell::CommandFailure;
constexpr auto kMaxIndex = std::numeric_limits<std::uint64_t>::max();

std::pair<float, float> gainSettings(AudioPlayerState& state) {
  return state.withPlayer([](AudioPlayer& p) { return std::make_pair(p.amplify_decibel, p.amplify_normalized); });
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
    co_return co_await runtime.onBlocking(
        [&job] { return decodeTrackBlocking(std::move(job.bytes), job.path, job.db, job.normalized); });
  } catch (const CommandFailure&) {
    throw;
  } catch (const std::exception& e) {
    throw CommandFailure("Join error: " + std::string(e.what()));
  }
}

// Starts the clock of a track that begins to sound now; with the output lost it waits for the
// device to open again.
void startClock(AudioPlayer& p, Instant now) {
  p.accumulated = {};
  p.paused = false;
  if (p.output_lost()) {
    p.play_started.reset();
    p.clock_held = true;
  } else {
    p.play_started = now;
  }
}

// The sink's notice that a source played to its end: the advance and the queueing of the track
// after the new current one run at once on the runtime, without waiting for a poll, so that a
// track of any length has its successor queued behind it while it plays.
std::function<void()> sourceEndedNotice(AudioPlayerState& state, shell::Runtime& runtime) {
  std::weak_ptr<AudioPlayerState> weak = state.weak_from_this();
  if (weak.expired()) return {};
  shell::Runtime* rt = &runtime;
  return [weak, rt] {
    boost::asio::post(rt->io(), [weak, rt] {
      if (auto owner = weak.lock())
        boost::asio::co_spawn(rt->io(), advanceOnSourceEnd(std::move(owner), *rt), boost::asio::detached);
    });
  };
}

}  // namespace

boost::asio::awaitable<void> advanceOnSourceEnd(std::shared_ptr<AudioPlayerState> state, shell::Runtime& runtime) {
  std::optional<FollowingTrack> following;
  try {
    following =
        state->withPlayer([](AudioPlayer& p) { return checkTrackAdvance(p, std::chrono::steady_clock::now()); });
    if (following) co_await queueFollowing(*state, runtime, *following);
  } catch (const CommandFailure& e) {
    std::string url = following ? following->track.url : "";
    printLine("Advance | " + url + " | " + (e.value().is_string() ? e.value().get<std::string>() : e.value().dump()));
  }
}

boost::asio::awaitable<void> queueFollowing(AudioPlayerState& state, shell::Runtime& runtime,
                                            FollowingTrack following) {
  for (int step = 0; step < 2; ++step) {
    DecodedTrack track = co_await prepareTrack(state, runtime, following.track.url, false);
    auto after = state.withPlayer([&](AudioPlayer& p) -> std::optional<FollowingTrack> {
      auto entry = p.track_at(following.index);
      bool same = entry && entry->url == following.track.url && entry->id == following.track.id;
      if (!same || p.loads_in_flight > 0 || p.stopped) return std::nullopt;  // the playlist moved on meanwhile
      // Another step queued this track already (this one was overtaken while it decoded).
      if (p.queued_index && following.index <= *p.queued_index) return std::nullopt;
      if (p.current_index != kMaxIndex && following.index == p.current_index + 1) {
        ensureSink(p, sourceEndedNotice(state, runtime));
        p.sink->append(std::move(track.source));
        p.next_duration = track.duration;
        // Counted on top of what was noted, not read back from the sink: an end the advance has
        // not seen yet stays visible to it.
        ++p.last_queue_len;
        p.queued_index = following.index;
        return std::nullopt;
      }
      // Only into a queue that ran dry with every end seen: a track that ended unseen means the
      // advance still has to run, and it asks again for the track that is then current.
      if (following.index != p.current_index || !p.sink || p.sink->length() > 0 || p.last_queue_len > 0 || p.paused)
        return std::nullopt;
      // The tracks before it ended before it was queued: it starts now, as the current track,
      // and the one after it is queued behind it.
      ensureSink(p, sourceEndedNotice(state, runtime));
      p.sink->append(std::move(track.source));
      p.current_duration = track.duration;
      p.next_duration.reset();
      p.last_queue_len = 1;
      p.queued_index = following.index;
      startClock(p, std::chrono::steady_clock::now());
      if (following.index == kMaxIndex) return std::nullopt;
      auto next = p.track_at(following.index + 1);
      if (!next) return std::nullopt;
      return FollowingTrack{std::move(*next), following.index + 1};
    });
    if (!after) co_return;
    following = std::move(*after);
  }
}

boost::asio::awaitable<void> loadCurrentTrack(AudioPlayerState& state, shell::Runtime& runtime, std::string path,
                                              std::string /*id*/, bool play, std::optional<std::uint64_t> index) {
  DecodedTrack track = co_await prepareTrack(state, runtime, path, true);
  state.withPlayer([&](AudioPlayer& p) {
    ensureSink(p, sourceEndedNotice(state, runtime));
    if (p.sink->length() > 0) p.sink->stop();
    if (!play) p.sink->setPaused(true);
    p.sink->append(std::move(track.source));
    if (play) p.sink->setPaused(false);
    p.current_duration = track.duration;
    startClock(p, std::chrono::steady_clock::now());
    p.seekable = track.seekable;
    p.next_duration.reset();
    p.last_queue_len = 1;
    p.queued_index = index;
    p.stopped = false;
  });
}

boost::asio::awaitable<void> enqueueNextTrack(AudioPlayerState& state, shell::Runtime& runtime, std::string path,
                                              std::string /*id*/) {
  DecodedTrack track = co_await prepareTrack(state, runtime, path, false);
  state.withPlayer([&](AudioPlayer& p) {
    ensureSink(p, sourceEndedNotice(state, runtime));
    p.sink->append(std::move(track.source));
    p.next_duration = track.duration;
    ++p.last_queue_len;  // as in queueFollowing: an unseen end stays visible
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
    p.clock_held = false;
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
    wakeOutput(p);
    p.paused = true;
    if (p.play_started)
      p.accumulated = p.accumulated + ClockDuration::since(*p.play_started, std::chrono::steady_clock::now());
    p.play_started.reset();
  });
}

std::optional<FollowingTrack> checkTrackAdvance(AudioPlayer& p, Instant now) {
  if (!p.sink || p.loads_in_flight > 0) return std::nullopt;
  std::uint64_t n = p.sink->length();
  std::optional<FollowingTrack> following;
  if (n < p.last_queue_len) {
    bool wasPlaying = p.play_started.has_value();
    // Tracks shorter than a render pass end together with the one before them; when nothing is
    // left in the sink, the playlist goes on from the track after the last one that ended.
    std::uint64_t ended = n == 0 && !wasPlaying ? 1 : p.last_queue_len - n;
    p.current_index = p.current_index < kMaxIndex - ended ? p.current_index + ended : kMaxIndex;
    p.current_duration = p.next_duration;
    p.next_duration.reset();
    p.play_started = now;
    p.accumulated = {};
    if (n >= 1 && wasPlaying && p.current_index < kMaxIndex) {
      if (auto next = p.track_at(p.current_index + 1))
        following = FollowingTrack{std::move(*next), p.current_index + 1};
    } else if (n == 0) {
      // Nothing sounds: the clock stands at 0 until a track starts.
      p.play_started.reset();
      if (auto next = wasPlaying ? p.track_at(p.current_index) : std::nullopt) {
        p.current_duration.reset();
        following = FollowingTrack{std::move(*next), p.current_index};
      }
    }
  }
  p.last_queue_len = n;
  return following;
}

}  // namespace korvel::player
