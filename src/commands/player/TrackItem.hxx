#pragma once
// The player's track record and its JSON forms: read from an object (keys in sorted order) or an
// array of six texts, written as an object with the six keys in field order.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::player {

struct TrackItem {
  std::string url;
  std::string id;
  std::string title;
  std::string artist;
  std::string album;
  std::string artwork;
  bool operator==(const TrackItem&) const = default;
};

// A value that is not a track; what() is the reader's reason ("missing field `url`", ...).
class TrackReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws TrackReadError.
TrackItem readTrackItem(const nlohmann::json& value);
// The `tracks` argument: an array of tracks. Throws TrackReadError on the first bad element.
std::vector<TrackItem> readTrackList(const nlohmann::json& value);

// The six keys in field order.
nlohmann::ordered_json toJson(const TrackItem& track);

// The reader's name for what a JSON value is ("null", "integer `5`", "map", ...).
std::string describeJsonValue(const nlohmann::json& value);

}  // namespace korvel::player
