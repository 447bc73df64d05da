/*
 * Builds the commands' JSON answers from plain values. Fields that are absent are left out rather
 * than written as null, and the volume and amplification values go through floatNumber to keep
 * their short decimals.
 */
#include "commands/player/PlayerAnswers.hxx"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace korvel::player {

Answer floatNumber(float value) {
  if (!std::isfinite(value)) return Answer(static_cast<double>(value));  // written as null
  char buffer[64];
  // For 0.1f this writes "0.1", which reads back as the double 0.1, where a plain cast would give
  // 0.10000000149. One byte stays free because to_chars adds no terminator and strtod needs one.
  auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
  *result.ptr = '\0';
  return Answer(std::strtod(buffer, nullptr));
}

Answer playlistInfo(const std::vector<TrackItem>& tracks) {
  Answer list = Answer::array();
  for (const auto& t : tracks) list.push_back(toJson(t));
  Answer out = Answer::object();
  out["tracks"] = std::move(list);
  return out;
}

Answer positionInfo(double position, double duration) { return Answer{{"position", position}, {"duration", duration}}; }

Answer currentTrackInfo(const std::optional<TrackItem>& track, std::int32_t index) {
  Answer out = Answer::object();
  if (track) out["track"] = toJson(*track);
  // Without a track the passed index is ignored, even when it is a valid number.
  out["index"] = track ? index : -1;
  return out;
}

Answer transportInfo(const char* state, const std::optional<std::string>& error) {
  Answer out{{"state", state}};
  if (error) out["error"] = *error;
  return out;
}

Answer volumeInfo(float volume) {
  Answer out = Answer::object();
  out["volume"] = floatNumber(volume);
  return out;
}

Answer amplifySettings(float db, float normalized) {
  Answer out = Answer::object();
  out["db"] = floatNumber(db);
  out["normalized"] = floatNumber(normalized);
  return out;
}

}  // namespace korvel::player
