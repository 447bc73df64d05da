#pragma once
// The result records of the player commands in their JSON form: keys in declaration order, floats
// written as the shortest decimal of their own width (a 32-bit float is not widened first), whole
// values with ".0", values that are not finite as null.
#include "commands/player/TrackItem.hxx"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::player {

using Answer = nlohmann::ordered_json;

// The JSON number for a 32-bit float: the double nearest to its shortest decimal, so that it is
// written with the float's own digits.
Answer floatNumber(float value);

Answer playlistInfo(const std::vector<TrackItem>& tracks);
Answer positionInfo(double position, double duration);
// `track` absent: {"index":-1}.
Answer currentTrackInfo(const std::optional<TrackItem>& track, std::int32_t index);
// `error`, when given, explains a state in which nothing can sound ("ERROR").
Answer transportInfo(const char* state, const std::optional<std::string>& error = std::nullopt);
Answer volumeInfo(float volume);
Answer amplifySettings(float db, float normalized);

}  // namespace korvel::player
