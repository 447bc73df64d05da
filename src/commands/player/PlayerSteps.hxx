#pragma once
// The steps the player commands share: opening the output, loading the current track, queueing
// the next one, stopping, pausing, and noticing that the sink moved on to a queued track.
// The loading steps take the player lock twice, briefly, and never across the fetch or decode.
#include "commands/player/AudioPlayerState.hxx"
#include "shell/Runtime.hxx"

#include <optional>
#include <string>

namespace korvel::player {

// Opens the default output and creates the sink when there is none. Called with the lock held;
// blocks while the device opens. Throws CommandFailure with the output's text.
void ensureSink(AudioPlayer& player);

// Makes the track the only one in the sink, playing from its start, and restarts the clock.
// Throws CommandFailure with the fetch, decode, join, output or lock text; on failure the record
// and the sink are as they were.
boost::asio::awaitable<void> loadCurrentTrack(AudioPlayerState& state, shell::Runtime& runtime,
                                              std::string path, std::string id);
// Appends the track behind what the sink holds. Throws CommandFailure as loadCurrentTrack.
boost::asio::awaitable<void> enqueueNextTrack(AudioPlayerState& state, shell::Runtime& runtime,
                                              std::string path, std::string id);

// Throw CommandFailure(kPoisonedLock) only.
void stopPlayback(AudioPlayerState& state);
void pausePlayback(AudioPlayerState& state);

// With the lock held: when the sink's queue is shorter than last noted, moves to the next track
// and hands back the track after it to queue (only while playing and something still sounds).
std::optional<TrackItem> checkTrackAdvance(AudioPlayer& player, Instant now);

} // namespace korvel::player
