// What the player really plays: SDL's disk driver writes the output to a file, which is compared
// with the source signal. Each test runs in a process of its own (the driver is chosen through
// the environment).
#include "AudioFixtures.hxx"
#include "PlayerHarness.hxx"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace korvel::player::test {
namespace {

using namespace std::chrono_literals;

// Points SDL's disk driver at a file in the fixtures' folder. `delay` is the pause in ms between
// buffers ("" for real time).
std::filesystem::path useDiskOutput(const AudioFixtures& fixtures, const char* delay) {
  auto file = fixtures.folder() / "capture.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  if (*delay)
    setenv("SDL_DISKAUDIODELAY", delay, 1);
  else
    unsetenv("SDL_DISKAUDIODELAY");
  return file;
}

// Waits (bounded) until the sink has played everything it holds.
void waitUntilPlayed(PlayerHarness& h) {
  for (int i = 0; i < 20000; ++i) {
    bool done = h.state().withPlayer([](AudioPlayer& p) { return p.sink && p.sink->length() == 0; });
    if (done) return;
    std::this_thread::sleep_for(1ms);
  }
  FAIL() << "the output did not finish";
}

// The captured frames with the silent ones (the output before the first load, while paused and
// after the end) left out; the signal has no silent frame of its own.
std::vector<float> soundOf(const std::vector<float>& samples) {
  std::vector<float> out;
  for (auto [begin, end] : soundRuns(samples, kChannels))
    out.insert(out.end(), samples.begin() + begin * kChannels, samples.begin() + end * kChannels);
  return out;
}

double rms(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from * kChannels; i < to * kChannels; ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / double((to - from) * kChannels));
}

class GaplessCapture : public ::testing::TestWithParam<Format> {};

// The playlist is set paused and then played: every track after the second is queued while the
// output runs far faster than real time, so the queue often drains before the next track is
// decoded (the silence meanwhile is left out). Each track must still sound once, whole.
TEST_P(GaplessCapture, QueuedTracksJoinWithoutGap) {
  const Format& format = GetParam();
  AudioFixtures fixtures;
  auto files = fixtures.tracks(format);
  auto file = useDiskOutput(fixtures, "1");
  {
    PlayerHarness h;
    Json list = Json::array();
    for (std::size_t i = 0; i < files.size(); ++i) list.push_back(track(files[i].string(), std::to_string(i)));
    h.call("set_playlist", {{"tracks", list}, {"index", 0}, {"autoPlay", false}});
    h.call("play");
    auto format =
        h.state().withPlayer([](AudioPlayer& p) { return std::make_pair(p.sink->sampleRate(), p.sink->channels()); });
    ASSERT_EQ(format, std::make_pair(kRate, kChannels));
    // Played through: the playlist's end, not merely a drained queue between two tracks.
    for (int i = 0; i < 20000 && h.call("get_current_track")["index"] != -1; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(h.call("get_current_track")["index"], -1) << "the playlist did not reach its end";
    waitUntilPlayed(h);
  }
  auto sound = soundOf(readFloats(file));
  const auto& signal = fixtures.signal();
  std::size_t frames = sound.size() / kChannels;
  std::size_t want = signal.size() / kChannels;
  if (format.lossless) {
    EXPECT_EQ(frames, want);
    EXPECT_TRUE(sound == signal) << "the capture differs from the source";
  } else if (format.gapless) {
    // Lossy with declared delay and padding: the length is exact, and the joins are no worse
    // than the rest of the track.
    ASSERT_EQ(frames, want);
    double overall = rms(sound, signal, 0, want);
    for (std::size_t t = 1; t < fixtures.trackFrames().size(); ++t) {
      std::size_t join = fixtures.trackStart(t);
      EXPECT_LT(rms(sound, signal, join - 128, join + 128), 3 * overall + 0.01) << "join " << t;
    }
  } else {
    // No delay or padding stated in these files (raw AAC, WMA): it plays, about as long as the source.
    EXPECT_GE(frames, want * 9 / 10);
    EXPECT_LE(frames, want + 4 * 4096);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, GaplessCapture, ::testing::ValuesIn(allFormats()),
                         [](const auto& info) { return info.param.name; });

TEST(Capture, PlaylistInRealTimeWithPolls) {
  AudioFixtures fixtures;
  auto files = fixtures.tracks(allFormats()[1]);
  auto file = useDiskOutput(fixtures, "");
  std::vector<std::int64_t> seen;
  {
    PlayerHarness h;
    Json list = Json::array();
    for (std::size_t i = 0; i < files.size(); ++i) list.push_back(track(files[i].string(), std::to_string(i)));
    // Set paused, so that the first track is still the current one when it is asked for however
    // slow the machine; then played.
    h.call("set_playlist", {{"tracks", list}, {"index", 0}, {"autoPlay", false}});
    seen.push_back(h.call("get_current_track")["index"]);
    h.call("play");
    // The interface polls every 750 ms; faster polls show each step without changing what plays.
    // The bound only catches a hang: the list lasts about a second.
    for (int i = 0; i < 12000 && seen.back() != -1; ++i) {
      std::this_thread::sleep_for(10ms);
      h.call("get_position");
      std::int64_t index = h.call("get_current_track")["index"];
      if (index != seen.back()) seen.push_back(index);
    }
    EXPECT_EQ(h.call("get_transport_info")["state"], "PLAYING");
    h.call("stop");
    EXPECT_EQ(h.call("get_transport_info")["state"], "STOPPED");
  }
  // Every index the polls saw comes in playing order, once; a loaded machine may let a poll miss a
  // track of a quarter second, which is no fault of the player.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), -1);
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]) << "poll " << i;
  EXPECT_LE(seen[seen.size() - 2], static_cast<std::int64_t>(files.size()) - 1);
  EXPECT_TRUE(soundOf(readFloats(file)) == fixtures.signal());
}

// A playlist set without autoPlay is paused before its track reaches the output: not one buffer
// of it sounds (with the output running meanwhile), and play starts it at its first sample.
TEST(Capture, APlaylistSetWithoutAutoPlayIsSilentUntilPlay) {
  AudioFixtures fixtures;
  auto files = fixtures.tracks(allFormats()[1]);
  auto file = useDiskOutput(fixtures, "");  // real time: the file grows by a second a second
  PlayerHarness h;
  Json list = Json::array();
  for (std::size_t i = 0; i < files.size(); ++i) list.push_back(track(files[i].string(), std::to_string(i)));
  for (int round = 0; round < 3; ++round) h.call("set_playlist", {{"tracks", list}, {"index", 0}, {"autoPlay", false}});
  // The output renders silence meanwhile: half a second of it, however long that takes.
  const std::size_t half = std::size_t(kRate / 2) * kChannels;
  for (int i = 0; i < 6000 && readFloats(file).size() < half; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(readFloats(file).size(), half) << "the output did not run";
  EXPECT_TRUE(soundRuns(readFloats(file), kChannels).empty()) << "the paused track sounded";
  h.call("play");
  waitUntilPlayed(h);
  auto sound = soundOf(readFloats(file));
  ASSERT_GE(sound.size(), 64u * kChannels);
  EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + 64 * kChannels, fixtures.signal().begin()))
      << "play did not start the track at its first sample";
}

TEST(Capture, NoOutputDeviceThenOne) {
  // One minute long: the track still plays when its duration is asked, however slow the machine.
  AudioFixtures fixtures({std::size_t(kRate) * 60});
  auto flac = fixtures.tracks(allFormats()[1])[0];
  PlayerHarness h;
  setenv("SDL_AUDIODRIVER", "korvel-no-such-driver", 1);
  Json args = {{"path", flac.string()}, {"id", "1"}};
  EXPECT_EQ(h.failure("load", args), "Could not find any output device");
  EXPECT_EQ(h.failure("load_next", args), "Could not find any output device");
  EXPECT_EQ(h.call("get_position"), Json::parse(R"({"position":0.0,"duration":0.0})"));
  EXPECT_EQ(h.failure("seek", {{"position", 0.1}}), "Seeking is not supported for this audio source");
  useDiskOutput(fixtures, "1");
  EXPECT_TRUE(h.call("load", args).is_null());
  EXPECT_EQ(h.call("get_volume")["volume"], 100.0);
  EXPECT_NEAR(h.call("get_position")["duration"].get<double>(), double(fixtures.trackFrames()[0]) / kRate, 1e-6);
  EXPECT_TRUE(h.call("seek", {{"position", 0.1}}).is_null());
}

}  // namespace
}  // namespace korvel::player::test
