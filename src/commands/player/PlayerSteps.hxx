#pragma once
// The steps the player commands share: loading the current track, queueing the next one,
// stopping, pausing, and noticing that the sink moved on to a queued track.
// The loading steps take the player lock twice, briefly, and never across the fetch or decode.
#include "commands/player/AudioPlayerState.hxx"
#include "shell/Runtime.hxx"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvel::player {

// Makes the track the only one in the sink, playing from its start, and restarts the clock.
// Throws CommandFailure with the fetch, decode, join, output or lock text; on failure the record
// and the sink are as they were. Without `play` the sink is paused before the track reaches it,
// so that not one buffer of it sounds before the caller records the pause. `index` is the track's
// playlist position, none for a path loaded on its own.
boost::asio::awaitable<void> loadCurrentTrack(AudioPlayerState& state, shell::Runtime& runtime, std::string path,
                                              std::string id, bool play = true,
                                              std::optional<std::uint64_t> index = std::nullopt);
// Appends the track behind what the sink holds. Throws CommandFailure as loadCurrentTrack.
boost::asio::awaitable<void> enqueueNextTrack(AudioPlayerState& state, shell::Runtime& runtime, std::string path,
                                              std::string id);

// Throw CommandFailure(kPoisonedLock) only.
void stopPlayback(AudioPlayerState& state);
void pausePlayback(AudioPlayerState& state);

// A playlist track to put in the sink after an advance, with its playlist position.
struct FollowingTrack {
  TrackItem track;
  std::uint64_t index = 0;
};

// With the lock held: when the sink's queue is shorter than last noted, moves to the next track
// and hands back the track after it to queue (only while playing and something still sounds).
// When the sink ran dry while playing (tracks shorter than a render pass), it moves past every
// track that ended and hands back the new current track, to start at once.
std::optional<FollowingTrack> checkTrackAdvance(AudioPlayer& player, Instant now);

// Queues what checkTrackAdvance handed back: behind the current track, or, when the sink ran dry
// before it, as the current track that starts now, with the one after it queued behind it. A
// track the playlist has moved away from meanwhile, one already handed to the sink, and anything
// after a stop are dropped. Throws CommandFailure as enqueueNextTrack.
boost::asio::awaitable<void> queueFollowing(AudioPlayerState& state, shell::Runtime& runtime, FollowingTrack following);

// The advance the sink's end-of-source notice runs on the runtime: checkTrackAdvance and the
// queueing of what it hands back. Failures are printed.
boost::asio::awaitable<void> advanceOnSourceEnd(std::shared_ptr<AudioPlayerState> state, shell::Runtime& runtime);

}  // namespace korvel::player
