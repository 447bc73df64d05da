/*
 * Carries out the playlist commands: the player's record is read or changed under the lock, while
 * fetching and decoding run outside it. set_playlist and seek_index choose the current and
 * following tracks in one locked step, load the first through loadCounted and then queue the
 * second. That order matters, because queueFollowing drops its track while a load is in flight.
 * Adding tracks or asking for the current one can also queue a successor.
 */
#include "commands/player/PlayerCommands.hxx"
#include "commands/player/PlayerSteps.hxx"

#include <exception>
#include <limits>

namespace korvel::player {

namespace {

using shell::CommandContext;
using shell::CommandFailure;
constexpr auto kMaxIndex = std::numeric_limits<std::uint64_t>::max();

std::vector<TrackItem> readTracks(const CommandContext& ctx) {
  const auto& value = ctx.args.member("tracks");
  try {
    return readTrackList(value);
  } catch (const TrackReadError& e) {
    throw CommandFailure(ctx.args.argumentError("tracks", e.what()));
  }
}

std::optional<FollowingTrack> trackAfter(const AudioPlayer& p, std::uint64_t index) {
  // At the largest index, index + 1 would wrap to 0 and hand back the first track as the
  // successor.
  if (index == kMaxIndex) return std::nullopt;
  auto next = p.track_at(index + 1);
  if (!next) return std::nullopt;
  return FollowingTrack{std::move(*next), index + 1};
}

// Loads the current track for set_playlist and seek_index, which counted it in flight.
boost::asio::awaitable<void> loadCounted(AudioPlayerState& state, shell::Runtime& runtime, const TrackItem& track,
                                         std::uint64_t index, bool play = true) {
  // The failure is kept until the count has been lowered. If a failed load left the count raised,
  // checkTrackAdvance would report no advance and queueFollowing would drop its tracks from then
  // on.
  std::exception_ptr failure;
  try {
    co_await loadCurrentTrack(state, runtime, track.url, track.id, play, index);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    state.withPlayer([](AudioPlayer& p) {
      if (p.loads_in_flight > 0) --p.loads_in_flight;
    });
  } catch (const CommandFailure&) {
    // poisoned meanwhile: the load's own outcome is what the command answers
  }
  if (failure) std::rethrow_exception(failure);
}

boost::asio::awaitable<Answer> load(AudioPlayerState& state, CommandContext& ctx) {
  std::string path = ctx.args.text("path");
  std::string id = ctx.args.text("id");
  // No playlist position is passed, so queued_index is cleared, while the playlist and
  // current_index stay as they were.
  co_await loadCurrentTrack(state, ctx.runtime, std::move(path), std::move(id));
  co_return nullptr;
}

boost::asio::awaitable<Answer> loadNext(AudioPlayerState& state, CommandContext& ctx) {
  std::string path = ctx.args.text("path");
  std::string id = ctx.args.text("id");
  co_await enqueueNextTrack(state, ctx.runtime, std::move(path), std::move(id));
  co_return nullptr;
}

boost::asio::awaitable<Answer> setPlaylist(AudioPlayerState& state, CommandContext& ctx) {
  std::vector<TrackItem> tracks = readTracks(ctx);
  std::uint64_t index = ctx.args.u64("index");
  bool autoPlay = ctx.args.boolean("autoPlay");
  auto [current, following] = state.withPlayer([&](AudioPlayer& p) {
    p.playlist = std::move(tracks);
    p.current_index = index;
    auto current = p.track_at(index);
    // Counted in the same locked step that changes the index, so that checkTrackAdvance does not
    // take the old track's end for an advance of the new playlist while the load runs.
    if (current) ++p.loads_in_flight;
    return std::make_pair(current, trackAfter(p, index));
  });
  // An index without a track is not an error here: the new playlist is kept and playback stops.
  if (!current) {
    stopPlayback(state);
  } else {
    co_await loadCounted(state, ctx.runtime, *current, index, autoPlay);
    // The load has already paused the sink, but its startClock cleared the paused flag and started
    // the clock; this records the pause and stops the clock.
    if (!autoPlay) pausePlayback(state);
  }
  if (following) co_await queueFollowing(state, ctx.runtime, std::move(*following));
  co_return nullptr;
}

boost::asio::awaitable<Answer> addToPlaylist(AudioPlayerState& state, CommandContext& ctx) {
  std::vector<TrackItem> tracks = readTracks(ctx);
  auto following = state.withPlayer([&](AudioPlayer& p) -> std::optional<FollowingTrack> {
    // Taken before the insert: with 3 tracks and index 2 current, 2 + 1 equals 3, so the track
    // added at index 3 is the one to queue.
    std::uint64_t before = p.playlist.size();
    bool added = !tracks.empty();
    p.playlist.insert(p.playlist.end(), std::make_move_iterator(tracks.begin()), std::make_move_iterator(tracks.end()));
    // The current track was the last one: it now continues into the first added track.
    if (added && p.current_index != kMaxIndex && p.current_index + 1 == before) return trackAfter(p, p.current_index);
    return std::nullopt;
  });
  if (following) co_await queueFollowing(state, ctx.runtime, std::move(*following));
  co_return nullptr;
}

boost::asio::awaitable<Answer> seekIndex(AudioPlayerState& state, CommandContext& ctx) {
  std::uint64_t index = ctx.args.u64("index");
  auto [current, following] = state.withPlayer([&](AudioPlayer& p) {
    // Thrown before anything is changed, so a bad index leaves the current track playing. It also
    // makes the dereference of track_at below valid.
    if (index >= p.playlist.size()) throw CommandFailure(std::string("Index out of bounds"));
    p.current_index = index;
    ++p.loads_in_flight;
    return std::make_pair(*p.track_at(index), trackAfter(p, index));
  });
  co_await loadCounted(state, ctx.runtime, current, index);
  if (following) co_await queueFollowing(state, ctx.runtime, std::move(*following));
  co_return nullptr;
}

boost::asio::awaitable<Answer> getPlaylist(AudioPlayerState& state, CommandContext&) {
  // The list is copied under the lock, so the JSON is built without holding it.
  auto tracks = state.withPlayer([](AudioPlayer& p) { return p.playlist; });
  co_return playlistInfo(tracks);
}

boost::asio::awaitable<Answer> getCurrentTrack(AudioPlayerState& state, CommandContext& ctx) {
  auto [following, current, index] = state.withPlayer([](AudioPlayer& p) {
    // Runs before the index and track are read, so the answer already reflects a track change that
    // this call notices.
    auto following = checkTrackAdvance(p, std::chrono::steady_clock::now());
    // Larger positions are capped at 2147483647, as a bare cast could turn them negative.
    auto index =
        static_cast<std::int32_t>(std::min<std::uint64_t>(p.current_index, std::numeric_limits<std::int32_t>::max()));
    return std::make_tuple(following, p.track_at(p.current_index), index);
  });
  // The answer waits for the successor's fetch and decode, and a failure there fails this command
  // although the advance itself stands.
  if (following) co_await queueFollowing(state, ctx.runtime, std::move(*following));
  co_return currentTrackInfo(current, index);
}

}  // namespace

const std::vector<NamedCommand>& playlistCommands() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const std::vector<NamedCommand> commands = {
      {"load", &load},
      {"load_next", &loadNext},
      {"set_playlist", &setPlaylist},
      {"add_to_playlist", &addToPlaylist},
      {"seek_index", &seekIndex},
      {"get_playlist", &getPlaylist},
      {"get_current_track", &getCurrentTrack},
  };
  return commands;
}

}  // namespace korvel::player
