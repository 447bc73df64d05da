#include "commands/player/AudioPlayerState.hxx"

namespace korvel::player {

std::optional<TrackItem> AudioPlayer::track_at(std::uint64_t index) const {
  if (index >= playlist.size()) return std::nullopt;
  return playlist[static_cast<std::size_t>(index)];
}

ClockDuration AudioPlayer::position(Instant now) const {
  if (!paused && play_started) return accumulated + ClockDuration::since(*play_started, now);
  return accumulated;
}

} // namespace korvel::player
