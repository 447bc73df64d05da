// The player's record, its answers and the argument readers, without any audio output.
#include "PlayerHarness.hxx"

#include "commands/player/PlayerAnswers.hxx"
#include "commands/player/TrackItem.hxx"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvel::player::test {
namespace {

// These comparisons go by value: nlohmann treats 100 and 100.0 as equal and ignores key order,
// while an extra or absent key still fails. AnswerForms checks the exact text instead.
TEST(PlayerState, AnswersAtStart) {
  PlayerHarness h;
  EXPECT_EQ(h.call("get_playlist"), Json::parse(R"({"tracks":[]})"));
  EXPECT_EQ(h.call("get_current_track"), Json::parse(R"({"index":-1})"));
  EXPECT_EQ(h.call("get_position"), Json::parse(R"({"position":0.0,"duration":0.0})"));
  EXPECT_EQ(h.call("get_transport_info"), Json::parse(R"({"state":"STOPPED"})"));
  EXPECT_EQ(h.call("get_volume"), Json::parse(R"({"volume":100.0})"));
  EXPECT_EQ(h.call("get_amplify_settings"), Json::parse(R"({"db":0.0,"normalized":1.0})"));
  // The integer 3 is accepted as a position, so the error is about the source and not about the
  // argument.
  EXPECT_EQ(h.failure("seek", {{"position", 3}}), "Seeking is not supported for this audio source");
  // Without a sink a volume is not kept; transport commands only touch the record.
  EXPECT_TRUE(h.call("set_volume", {{"volume", 30}}).is_null());
  EXPECT_EQ(h.call("get_volume")["volume"], 100.0);
  // A second pause, and a play with nothing loaded, have to answer null like the first call.
  EXPECT_TRUE(h.call("pause").is_null());
  EXPECT_TRUE(h.call("pause").is_null());
  EXPECT_TRUE(h.call("play").is_null());
  EXPECT_TRUE(h.call("stop").is_null());
}

TEST(PlayerState, PositionNeverRunsPastTheTrack) {
  // The clock keeps running between the end of a track and the check that notices it.
  PlayerHarness h;
  // Sets the clock's fields directly, since no track plays here that could move them.
  h.state().withPlayer([](AudioPlayer& p) {
    p.current_duration = ClockDuration{1, 500000000};
    p.accumulated = ClockDuration{0, 250000000};
    // Without a bound the clock would read about 0.25 s + 3600 s. The length of 1 s and 500000000
    // ns has to cap that at 1.5 s, and the cap is also what makes an exact comparison possible
    // while steady_clock moves on.
    p.play_started = std::chrono::steady_clock::now() - std::chrono::hours(1);
  });
  EXPECT_EQ(h.call("get_position"), Json::parse(R"({"position":1.5,"duration":1.5})"));
  h.state().withPlayer([](AudioPlayer& p) { p.current_duration.reset(); });
  // Only a lower bound can be checked, because time passes between setting `play_started` and this
  // call.
  EXPECT_GT(h.call("get_position")["position"].get<double>(), 3600.0);  // no length: not bounded
}

TEST(PlayerState, AmplifySettingsAreClampedAndKept) {
  PlayerHarness h;
  // The limits are -40 to 40 for `db` and 0 to 1 for `normalized`. Inputs are Json so that a row
  // may hold an integer such as 55. The row with 1e300 lies beyond a float's range and must still
  // end at 40, not at infinity.
  struct Case {
    Json db, normalized;
    float wantDb, wantNormalized;
  } cases[] = {{55, 1.5, 40.0f, 1.0f},
               {-100, -0.5, -40.0f, 0.0f},
               {-6.5, 0.25, -6.5f, 0.25f},
               {1e300, -1e300, 40.0f, 0.0f},
               {0.1, 0.7, 0.1f, 0.7f}};
  // One harness serves all rows, so every call also has to replace what the row before it left
  // behind.
  for (const auto& c : cases) {
    h.call("set_amplify_settings", {{"db", c.db}, {"normalized", c.normalized}});
    auto got = h.call("get_amplify_settings");
    EXPECT_EQ(got["db"].get<float>(), c.wantDb);
    EXPECT_EQ(got["normalized"].get<float>(), c.wantNormalized);
  }
  // A bad db is reported before normalized is looked at.
  EXPECT_EQ(h.failure("set_amplify_settings", {{"db", "x"}}),
            "invalid args `db` for command `set_amplify_settings`: invalid type: string \"x\", "
            "expected f32");
}

// Calls the answer builders directly and compares dumped text, because parsed values would hide
// both the key order and the difference between 50 and 50.0.
TEST(PlayerState, AnswerForms) {
  // Shortest digits of the value's own width, a fractional zero for whole values, null when not
  // finite, keys in declaration order.
  EXPECT_EQ(amplifySettings(0.1f, 1.0f).dump(), R"({"db":0.1,"normalized":1.0})");
  EXPECT_EQ(volumeInfo(50.0f).dump(), R"({"volume":50.0})");
  EXPECT_EQ(volumeInfo(std::numeric_limits<float>::infinity()).dump(), R"({"volume":null})");
  EXPECT_EQ(positionInfo(30.25, 0.0).dump(), R"({"position":30.25,"duration":0.0})");
  // With no track the index passed in, 3, must give way to -1, and the `track` key is left out
  // altogether.
  EXPECT_EQ(currentTrackInfo(std::nullopt, 3).dump(), R"({"index":-1})");
  // Quotes, the backslash and the newline must come out escaped, the accented letters unchanged,
  // and the empty artist as an empty string, not left out.
  TrackItem t{"/m/a \"b\".flac", "track-1", "Tïtle\\\n", "", "Ålbum", "x"};
  EXPECT_EQ(
      currentTrackInfo(t, 2).dump(),
      R"({"track":{"url":"/m/a \"b\".flac","id":"track-1","title":"Tïtle\\\n","artist":"","album":"Ålbum","artwork":"x"},"index":2})");
  EXPECT_EQ(transportInfo("PAUSED").dump(), R"({"state":"PAUSED"})");
}

TEST(PlayerState, TrackItemReader) {
  const std::string six = R"("u","i","t","a","b","w")";
  struct Case {
    // Some rows carry two faults to pin down which one is reported. A null title wins over a
    // missing `artwork`, and a map inside a three-element array wins over the wrong length. With
    // `url` 3 and `album` 2.5 the message names 2.5: a parsed nlohmann object holds its keys
    // sorted, so `album` comes before `url`.
    const char* json;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {R"({"url":"u","id":"i","title":"t","artist":"a","album":"b","artwork":"w","trackId":5})", nullptr},
      {R"({"url":"u","id":"i","title":"t","artist":"a","album":"b"})", "missing field `artwork`"},
      {R"({"url":"u","id":"i","title":null,"artist":"a","album":"b","artwork":"w"})",
       "invalid type: null, expected a string"},
      {R"({"url":"u","id":"i","title":"t","artist":"a","album":5,"artwork":"w"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"url":"u","id":"i","title":null,"artist":"a","album":"b"})", "invalid type: null, expected a string"},
      {R"({"url":3,"id":"i","title":"t","artist":"a","album":2.5,"artwork":"w"})",
       "invalid type: floating point `2.5`, expected a string"},
      {R"({"url":"u","id":true,"title":"t","artist":"a","album":"b","artwork":"w"})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"url":"u","id":"i","title":"t","artist":[],"album":"b","artwork":"w"})",
       "invalid type: sequence, expected a string"},
      {R"({"id":"i","title":"t","artist":"a","album":"b","artwork":"w"})", "missing field `url`"},
      {R"({"url":"first","url":"u","id":"i","title":"t","artist":"a","album":"b","artwork":"w"})", nullptr},
      {R"(["u","i","t","a","b","w"])", nullptr},
      {R"(["u","i","t","a","b"])", "invalid length 5, expected struct TrackItem with 6 elements"},
      {R"(["u","i","t","a","b","w","x"])", "invalid length 7, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct TrackItem with 6 elements"},
      {R"(["u",{},"t"])", "invalid type: map, expected a string"},
      {R"("u")", "invalid type: string \"u\", expected struct TrackItem"},
      {R"(7)", "invalid type: integer `7`, expected struct TrackItem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      // Parsing keeps the last of two equal keys, so the row with `url` given twice reaches the
      // reader holding "u".
      TrackItem t = readTrackItem(Json::parse(c.json));
      // Reached only when nothing was thrown, so a row that expects a reason fails here instead of
      // passing unnoticed.
      EXPECT_EQ(c.reason, nullptr);
      // Every accepted row, object or array, spells the same six values, so one expected track
      // serves them all. The extra `trackId` must simply be ignored.
      EXPECT_EQ(t, (TrackItem{"u", "i", "t", "a", "b", "w"}));
    } catch (const TrackReadError& e) {
      ASSERT_NE(c.reason, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
}

TEST(PlayerState, TracksArgumentFailsTheWholeCall) {
  PlayerHarness h;
  Json good = track("/nowhere/a.flac", "1");
  Json noArtist = good;
  noArtist.erase("artist");
  // Index past the list: the playlist is replaced and nothing loads.
  EXPECT_TRUE(h.call("set_playlist", {{"tracks", {good, good}}, {"index", 2}, {"autoPlay", true}}).is_null());
  // Braces become a JSON object when each element is a pair starting with a string, so `{{"a",
  // 1}}` is a map, while `{good, noArtist}` is an array. In the last row `auto_play` must not be
  // taken for `autoPlay`.
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {{{"tracks", {good, noArtist}}, {"index", 0}, {"autoPlay", true}},
       "invalid args `tracks` for command `set_playlist`: missing field `artist`"},
      {{{"tracks", {{"a", 1}}}, {"index", 0}, {"autoPlay", true}},
       "invalid args `tracks` for command `set_playlist`: invalid type: map, expected a sequence"},
      {{{"index", 0}, {"autoPlay", true}},
       "invalid args `tracks` for command `set_playlist`: command set_playlist missing required "
       "key tracks"},
      {{{"tracks", Json::array()}, {"index", 0}, {"auto_play", true}},
       "invalid args `autoPlay` for command `set_playlist`: command set_playlist missing required "
       "key autoPlay"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.failure("set_playlist", c.args), c.error);
  // Negative and fractional indexes have to fail while the argument is read, with a different
  // message from the bounds check below.
  EXPECT_TRUE(h.failure("seek_index", {{"index", -1}}).starts_with("invalid args `index`"));
  EXPECT_TRUE(h.failure("seek_index", {{"index", 1.5}}).starts_with("invalid args `index`"));
  // The list holds two tracks, so 2 is the first index past its end.
  EXPECT_EQ(h.failure("seek_index", {{"index", 2}}), "Index out of bounds");
  // Still the two tracks of the first call: a list with one bad entry must not replace the
  // playlist, not even with its good part.
  EXPECT_EQ(h.call("get_playlist")["tracks"].size(), 2u);
  EXPECT_EQ(h.call("get_playlist")["tracks"][0], good);
  EXPECT_EQ(h.call("get_current_track"), Json::parse(R"({"index":-1})"));
}

TEST(PlayerState, PoisonedLockAnswersEveryCommand) {
  PlayerHarness h;
  // The exception has to reach the caller and also leave the lock poisoned for every later
  // command.
  EXPECT_THROW(h.state().withPlayer([](AudioPlayer&) -> int { throw std::logic_error("fault"); }), std::logic_error);
  Json t = track("/a.flac", "1");
  // The arguments are well formed, so that each command gets as far as the lock. `seek_index` on
  // an empty playlist and `seek` without a source have errors of their own, and the poisoned lock
  // must be reported ahead of them.
  std::pair<const char*, Json> calls[] = {
      {"load", {{"path", "/a"}, {"id", "1"}}},
      {"load_next", {{"path", "/a"}, {"id", "1"}}},
      {"set_playlist", {{"tracks", {t}}, {"index", 0}, {"autoPlay", true}}},
      {"add_to_playlist", {{"tracks", {t}}}},
      {"seek_index", {{"index", 0}}},
      {"get_playlist", Json::object()},
      {"get_current_track", Json::object()},
      {"play", Json::object()},
      {"pause", Json::object()},
      {"stop", Json::object()},
      {"seek", {{"position", 1.0}}},
      {"get_position", Json::object()},
      {"get_transport_info", Json::object()},
      {"set_volume", {{"volume", 10}}},
      {"get_volume", Json::object()},
      {"get_amplify_settings", Json::object()},
      {"set_amplify_settings", {{"db", 1}, {"normalized", 1}}},
  };
  for (const auto& [name, args] : calls)
    EXPECT_EQ(h.failure(name, args), "poisoned lock: another task failed inside") << name;
}

// 0.9999999999 s is 999999999.9 ns, which rounds up to a full second and has to carry into the
// seconds, giving {1, 0} and not 1000000000 ns. 18446744073709551616 is 2^64, one more than a
// 64-bit count of seconds can hold. Negative zero is accepted as zero, but -1e-9 is refused.
TEST(PlayerState, SeekPositionConversion) {
  struct Case {
    double seconds;
    bool valid;
    std::uint64_t wantSeconds;
    std::uint32_t wantNanos;
  } cases[] = {
      {30.0, true, 30, 0},         {-0.0, true, 0, 0},   {1.5, true, 1, 500000000},
      {0.9999999999, true, 1, 0},  {-1e-9, false, 0, 0}, {18446744073709551616.0, false, 0, 0},
      {std::nan(""), false, 0, 0},
  };
  for (const auto& c : cases) {
    auto d = ClockDuration::fromSeconds(c.seconds);
    ASSERT_EQ(d.has_value(), c.valid) << c.seconds;
    // Refused rows have no duration to compare; their wanted numbers are only fillers.
    if (d) {
      EXPECT_EQ(*d, (ClockDuration{c.wantSeconds, c.wantNanos})) << c.seconds;
    }
  }
}

}  // namespace
}  // namespace korvel::player::test
