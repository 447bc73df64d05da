#include "commands/player/AudioPlayerState.hxx"

namespace korvel::player {

std::optional<TrackItem> AudioPlayer::track_at(std::uint64_t index) const {
  if (index >= playlist.size()) return std::nullopt;
  return playlist[static_cast<std::size_t>(index)];
}

ClockDuration AudioPlayer::position(Instant now) const {
  ClockDuration at = accumulated;
  if (!paused && play_started) at = accumulated + ClockDuration::since(*play_started, now);
  // The clock runs on between the end of a track and the poll that notices it.
  if (current_duration && *current_duration < at) return *current_duration;
  return at;
}

}  // namespace korvel::player
