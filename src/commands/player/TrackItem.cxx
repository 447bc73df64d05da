/*
 * Reads tracks from JSON, as objects or as arrays of six strings, and writes them back as objects.
 * Both read paths go through kFields and fieldOf, which tie a position to a key and to a member,
 * and both take values through textOf. The first problem found is thrown as a TrackReadError, so
 * no partly filled track is returned.
 */
#include "commands/player/TrackItem.hxx"

#include <array>
#include <optional>

namespace korvel::player {

namespace {

using Json = nlohmann::json;

// The order must match fieldOf: index i names the same field in both, and it is also the position
// in the array form.
constexpr std::array<const char*, 6> kFields = {"url", "id", "title", "artist", "album", "artwork"};

std::string* fieldOf(TrackItem& t, std::size_t i) {
  std::array<std::string*, 6> fields = {&t.url, &t.id, &t.title, &t.artist, &t.album, &t.artwork};
  return fields[i];
}

[[noreturn]] void invalidType(const Json& value, const char* expected) {
  throw TrackReadError("invalid type: " + describeJsonValue(value) + ", expected " + expected);
}

std::string textOf(const Json& value) {
  if (!value.is_string()) invalidType(value, "a string");
  return value.get<std::string>();
}

}  // namespace

std::string describeJsonValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return value.type_name();
  }
}

// Types are checked before completeness: {"url": 5} fails with "invalid type: integer `5`,
// expected a string", although five fields are missing too. Unknown keys are ignored.
TrackItem readTrackItem(const Json& value) {
  TrackItem track;
  if (value.is_object()) {
    // nlohmann keeps object members in sorted key order, which is the order they are checked in.
    std::array<bool, 6> seen{};
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (key == kFields[i]) {
          *fieldOf(track, i) = textOf(member);
          seen[i] = true;
        }
      }
    }
    for (std::size_t i = 0; i < kFields.size(); ++i)
      if (!seen[i]) throw TrackReadError(std::string("missing field `") + kFields[i] + "`");
    return track;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      // The length is tested one element at a time, so a wrong type earlier in a short array is
      // reported first. An array of two strings fails at i = 2 with "invalid length 2".
      if (i >= value.size())
        throw TrackReadError("invalid length " + std::to_string(i) + ", expected struct TrackItem with 6 elements");
      *fieldOf(track, i) = textOf(value[i]);
    }
    if (value.size() > kFields.size())
      throw TrackReadError("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return track;
  }
  invalidType(value, "struct TrackItem");
}

std::vector<TrackItem> readTrackList(const Json& value) {
  if (!value.is_array()) invalidType(value, "a sequence");
  std::vector<TrackItem> tracks;
  tracks.reserve(value.size());
  for (const auto& element : value) tracks.push_back(readTrackItem(element));
  return tracks;
}

// ordered_json keeps insertion order; plain json would sort the keys and put "album" first.
nlohmann::ordered_json toJson(const TrackItem& t) {
  return nlohmann::ordered_json{{"url", t.url},       {"id", t.id},       {"title", t.title},
                                {"artist", t.artist}, {"album", t.album}, {"artwork", t.artwork}};
}

}  // namespace korvel::player
