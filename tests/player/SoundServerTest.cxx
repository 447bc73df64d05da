// What the player plays through a real sound server: a private PulseAudio whose sink writes what
// it plays into a pipe, paced by the clock (SoundServer.hxx). Unlike SDL's disk driver the server
// has a deadline, so a dropout shows as silence inside the sound. Each test runs in a process of
// its own (the environment points SDL at the server). Nothing here polls the advancing commands
// while an album plays: the player moves from track to track by itself.
#include "AudioFixtures.hxx"
#include "PlayerHarness.hxx"
#include "SoundServer.hxx"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace korvel::player::test {
namespace {

using namespace std::chrono_literals;
using Runs = std::vector<std::pair<std::size_t, std::size_t>>;

Json playlistOf(const std::vector<std::filesystem::path>& files) {
  Json list = Json::array();
  for (std::size_t i = 0; i < files.size(); ++i) list.push_back(track(files[i].string(), std::to_string(i)));
  return list;
}

// Waits (bounded) until the player's record has moved past the last track, without running the
// advance check of a poll.
void waitForAlbumEnd(PlayerHarness& h, std::size_t tracks) {
  for (int i = 0; i < 12000; ++i) {
    bool done = h.state().withPlayer([&](AudioPlayer& p) { return p.current_index >= tracks; });
    if (done) return;
    std::this_thread::sleep_for(10ms);
  }
  FAIL() << "the album did not play to its end";
}

// Waits (bounded) until the capture holds sound followed by a quarter second of silence: the
// server has played out what it was given.
std::vector<float> captureWhenDone(const std::filesystem::path& file) {
  for (int i = 0; i < 3000; ++i) {
    auto samples = readFloats(file);
    auto runs = soundRuns(samples, kChannels);
    if (!runs.empty() && samples.size() / kChannels >= runs.back().second + kRate / 4) return samples;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "the capture did not end in silence";
  return readFloats(file);
}

std::vector<float> framesOf(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
  return {samples.begin() + begin * kChannels, samples.begin() + end * kChannels};
}

// Where in the signal the captured sound begins: at its first frame, nothing of the album's start
// is missing (a stream's first sound written where the server had already read is lost).
std::size_t heardFrom(const std::vector<float>& signal, const std::vector<float>& sound, bool exact) {
  std::size_t total = signal.size() / kChannels, frames = sound.size() / kChannels;
  std::size_t skipped = total > frames ? total - frames : 0;  // lossy: whatever is missing, at the start
  if (exact) {
    auto at = std::search(signal.begin(), signal.end(), sound.begin(), sound.begin() + 64 * kChannels);
    skipped = static_cast<std::size_t>(at - signal.begin()) / kChannels;
  }
  EXPECT_EQ(skipped, 0u) << "the start of the album is missing";
  return skipped;
}

// Every run of sound in the capture, joined: what was heard with the silences left out.
std::vector<float> soundOf(const std::vector<float>& samples, const Runs& runs) {
  std::vector<float> out;
  for (auto [begin, end] : runs) {
    auto part = framesOf(samples, begin, end);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

double rms(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from * kChannels; i < to * kChannels; ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / double((to - from) * kChannels));
}

// Plays `files` as one playlist into the server and returns the capture.
std::vector<float> playAlbum(SoundServer& server, const std::vector<std::filesystem::path>& files) {
  auto file = server.folder() / "capture.raw";
  server.startRecording(file);
  PlayerHarness h;
  h.call("set_playlist", {{"tracks", playlistOf(files)}, {"index", 0}, {"autoPlay", true}});
  waitForAlbumEnd(h, files.size());
  auto samples = captureWhenDone(file);
  server.stopRecording();
  return samples;
}

// How far from the last sample recorded before an outage the sound may go on after it. What the
// lost device still held is estimated from its buffer's length and the times of the render
// passes: within about 100 ms on a quiet machine. On a busy one the server may stop a sink it
// unloads a while before the player's stream hears of it, and the recording itself is uncertain
// by some tens of milliseconds either way. A player that let SDL run on into a lost device
// skipped a second or more.
constexpr long long kResumeMargin = kRate * 3 / 10;

// Where `sound` first differs from the signal's frames from `from` on, for the failure message.
std::string firstDifference(const std::vector<float>& signal, const std::vector<float>& sound, std::size_t from) {
  std::size_t frames = std::min(sound.size() / kChannels, signal.size() / kChannels - from);
  for (std::size_t i = 0; i < frames * kChannels; ++i) {
    if (sound[i] == signal[from * kChannels + i]) continue;
    std::size_t at = from + i / kChannels;
    std::string text = "differs at frame " + std::to_string(at) + " of the signal";
    // What follows tells a lost stretch from a repeated or a garbled one.
    std::size_t next = i / kChannels * kChannels;
    if (sound.size() < next + 64 * kChannels) return text;
    auto found = std::search(signal.begin(), signal.end(), sound.begin() + next, sound.begin() + next + 64 * kChannels);
    if (found == signal.end()) return text + "; what follows is not the signal's";
    auto resumed = std::size_t(found - signal.begin()) / kChannels;
    return text + "; what follows is the signal from frame " + std::to_string(resumed) +
           (resumed > at ? " (" + std::to_string(resumed - at) + " frames lost)"
                         : " (" + std::to_string(at - resumed) + " frames again)");
  }
  return "frames " + std::to_string(sound.size() / kChannels) + " heard, " +
         std::to_string(signal.size() / kChannels - from) + " expected";
}

// Where in the signal the sound recorded after an outage begins; the signal's end when it is not
// the signal's.
std::size_t resumedFrame(const std::vector<float>& signal, const std::vector<float>& sound) {
  std::size_t total = signal.size() / kChannels;
  if (sound.size() < 64 * kChannels) {
    ADD_FAILURE() << "nothing sounded after the outage";
    return total;
  }
  auto at = std::search(signal.begin(), signal.end(), sound.begin(), sound.begin() + 64 * kChannels);
  EXPECT_NE(at, signal.end()) << "the sound after the outage is not the album's";
  return static_cast<std::size_t>(at - signal.begin()) / kChannels;
}

struct GaplessCase {
  const char* name;
  std::size_t format;  // index into allFormats()
};

void PrintTo(const GaplessCase& c, std::ostream* out) { *out << c.name; }

class GaplessOnServer : public ::testing::TestWithParam<GaplessCase> {};

TEST_P(GaplessOnServer, AlbumJoinsAtTheSample) {
  const Format& format = allFormats()[GetParam().format];
  AudioFixtures fixtures;
  SoundServer server;
  auto samples = playAlbum(server, fixtures.tracks(format));
  // A loaded machine may leave the server without sound for a moment (it plays silence and then
  // goes on with what follows): the sound is compared with such silences left out. What a join
  // adds or drops shows in the frame count and, for the lossless formats, in the samples; the
  // disk-driver tests check the joins without any server in between.
  auto runs = soundRuns(samples, kChannels);
  ASSERT_FALSE(runs.empty()) << "no sound";
  auto sound = soundOf(samples, runs);
  const auto& signal = fixtures.signal();
  std::size_t skipped = heardFrom(signal, sound, format.lossless);
  std::size_t total = signal.size() / kChannels;
  ASSERT_EQ(sound.size() / kChannels, total - skipped);
  if (format.lossless) {
    EXPECT_TRUE(sound == framesOf(signal, skipped, total)) << "the capture differs from the source";
  } else {
    auto heard = framesOf(signal, skipped, total);
    double overall = rms(sound, heard, 0, total - skipped);
    for (std::size_t t = 1; t < fixtures.trackFrames().size(); ++t) {
      std::size_t join = fixtures.trackStart(t) - skipped;
      EXPECT_LT(rms(sound, heard, join - 128, join + 128), 3 * overall + 0.01) << "join " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, GaplessOnServer,
                         ::testing::Values(GaplessCase{"Flac", 1}, GaplessCase{"Mp3", 4}, GaplessCase{"AacMp4", 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// Waits (bounded) until the capture holds `frames` more frames of sound than `from`; answers the
// samples.
std::vector<float> waitForSoundBeyond(const std::filesystem::path& file, std::size_t from, std::size_t frames) {
  std::vector<float> samples;
  for (int i = 0; i < 6000; ++i) {
    samples = readFloats(file);
    if (soundOf(samples, soundRuns(samples, kChannels)).size() / kChannels >= from + frames) return samples;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "no more sound came through";
  return samples;
}

// Walks the joined sound of a capture against the signal: plain stretches, and fades of the
// sink's shape (out: the fade-in gains backwards).
class SoundWalk {
 public:
  SoundWalk(const std::vector<float>& sound, const std::vector<float>& signal, const AudioSink& sink)
      : sound_(sound), signal_(signal), sink_(sink) {}
  std::size_t at() const { return at_; }
  // The signal from frame `from` on, as far as it matches; answers where it stopped matching.
  std::size_t plain(std::size_t from) {
    while (at_ < frames(sound_) && from < frames(signal_) && same(at_, from, 1.0f)) ++at_, ++from;
    return from;
  }
  // A fade over the signal from `from`; false (with a failure) where a frame is not as faded.
  bool fade(std::size_t from, bool in, const char* what) {
    const std::size_t n = sink_.fadeFrames();
    for (std::size_t k = 0; k < n; ++k, ++at_) {
      float gain = sink_.fadeInGain(in ? k : n - 1 - k);
      if (at_ >= frames(sound_) || from + k >= frames(signal_) || !same(at_, from + k, gain)) {
        ADD_FAILURE() << what << ": frame " << k << " of the fade (signal frame " << from + k << ") is not faded";
        return false;
      }
    }
    return true;
  }
  bool done() const { return at_ == frames(sound_); }

 private:
  static std::size_t frames(const std::vector<float>& v) { return v.size() / kChannels; }
  bool same(std::size_t at, std::size_t from, float gain) const {
    for (int c = 0; c < kChannels; ++c)
      if (sound_[at * kChannels + c] != signal_[from * kChannels + c] * gain) return false;
    return true;
  }
  const std::vector<float>& sound_;
  const std::vector<float>& signal_;
  const AudioSink& sink_;
  std::size_t at_ = 0;
};

TEST(SoundServerPlayback, PauseResumeAndSeekLandAtTheSample) {
  // A pause, a resume and a seek are heard from just ahead of what the server was playing, the
  // rest of what it held being taken back and rendered again: the sound fades out where it
  // stood, fades back in at exactly that frame on resume, and a seek fades the old position out
  // and the new one in at its exact frame. Nothing is lost or heard twice, and the clock agrees
  // with what was heard. A short silence from a busy machine is no fault: the sound is compared
  // with its silences left out.
  AudioFixtures fixtures({240007});
  SoundServer server;
  auto files = fixtures.tracks(allFormats()[1]);
  const auto& signal = fixtures.signal();
  auto file = server.folder() / "capture.raw";
  server.startRecording(file);
  PlayerHarness h;
  h.call("set_playlist", {{"tracks", playlistOf(files)}, {"index", 0}, {"autoPlay", true}});
  auto samples = waitForSoundBeyond(file, 0, kRate / 2);
  h.call("pause");
  const double pausedAt = h.call("get_position")["position"].get<double>();
  // The pause is heard: a tenth of a second of silence after the sound.
  for (int i = 0; i < 6000; ++i) {
    samples = readFloats(file);
    auto runs = soundRuns(samples, kChannels);
    if (!runs.empty() && samples.size() / kChannels >= runs.back().second + kRate / 10) break;
    std::this_thread::sleep_for(10ms);
  }
  std::size_t before = soundOf(samples, soundRuns(samples, kChannels)).size() / kChannels;
  h.call("play");
  waitForSoundBeyond(file, before, kRate / 2);
  const double target = 3.0;
  h.call("seek", {{"position", target}});
  waitForAlbumEnd(h, files.size());
  samples = captureWhenDone(file);
  server.stopRecording();

  auto sound = soundOf(samples, soundRuns(samples, kChannels));
  std::shared_ptr<AudioSink> sink = h.state().withPlayer([](AudioPlayer& p) { return p.sink; });
  ASSERT_TRUE(sink);
  SoundWalk walk(sound, signal, *sink);
  const std::size_t start = heardFrom(signal, sound, true);
  const std::size_t paused = walk.plain(start);
  ASSERT_TRUE(walk.fade(paused, false, "pause"));
  ASSERT_TRUE(walk.fade(paused, true, "resume"));
  const std::size_t sought = walk.plain(paused + sink->fadeFrames());
  ASSERT_TRUE(walk.fade(sought, false, "seek, old position"));
  const auto landing = static_cast<std::size_t>(target * kRate);
  ASSERT_TRUE(walk.fade(landing, true, "seek, new position"));
  EXPECT_EQ(walk.plain(landing + sink->fadeFrames()), signal.size() / kChannels);
  EXPECT_TRUE(walk.done()) << "sound after the end of the track";
  // The clock stood still where the sound stopped.
  EXPECT_LE(std::llabs(static_cast<long long>(pausedAt * kRate) - static_cast<long long>(paused)), kResumeMargin)
      << "paused at " << pausedAt << " s, the sound stopped at frame " << paused;
}

// Writes a 16-bit WAV file of `silentFrames` frames of silence followed by `samples` (floats of
// 16-bit values, as the fixtures' signal).
void writeWav(const std::filesystem::path& path, std::size_t silentFrames, const std::vector<float>& samples) {
  std::vector<std::int16_t> data(silentFrames * kChannels, 0);
  for (float sample : samples) data.push_back(static_cast<std::int16_t>(std::lround(sample * 32768.0f)));
  const auto bytes = static_cast<std::uint32_t>(data.size() * sizeof(std::int16_t));
  std::ofstream out(path, std::ios::binary);
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  out << "RIFF";
  put(36 + bytes, 4);
  out << "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // integer samples
  put(kChannels, 2);
  put(kRate, 4);
  put(kRate * kChannels * 2, 4);
  put(kChannels * 2, 2);
  put(16, 2);
  out << "data";
  put(bytes, 4);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(bytes));
}

TEST(SoundServerPlayback, ASeekFromSilenceLandsAtTheSample) {
  // All the server holds unheard while a track plays silence is silence: a seek then goes where
  // the server reads next, and the new position still fades in at exactly its frame, with nothing
  // of the old position heard and nothing of the new one lost.
  AudioFixtures fixtures({96001});
  SoundServer server;
  const auto quiet = fixtures.folder() / "quiet.wav";
  constexpr int kSilentSeconds = 4;
  writeWav(quiet, kSilentSeconds * kRate, fixtures.signal());
  auto file = server.folder() / "capture.raw";
  server.startRecording(file);
  PlayerHarness h;
  h.call("set_playlist", {{"tracks", playlistOf({quiet})}, {"index", 0}, {"autoPlay", true}});
  // A few tenths of a second into the silence: more than the server holds.
  for (int i = 0; i < 3000 && h.call("get_position")["position"].get<double>() < 0.4; ++i)
    std::this_thread::sleep_for(10ms);
  const std::size_t landing = kRate / 4;
  h.call("seek", {{"position", kSilentSeconds + 0.25}});
  waitForAlbumEnd(h, 1);
  auto samples = captureWhenDone(file);
  server.stopRecording();

  const auto& signal = fixtures.signal();
  auto sound = soundOf(samples, soundRuns(samples, kChannels));
  std::shared_ptr<AudioSink> sink = h.state().withPlayer([](AudioPlayer& p) { return p.sink; });
  ASSERT_TRUE(sink);
  SoundWalk walk(sound, signal, *sink);
  ASSERT_TRUE(walk.fade(landing, true, "seek from silence, new position"));
  EXPECT_EQ(walk.plain(landing + sink->fadeFrames()), signal.size() / kChannels);
  EXPECT_TRUE(walk.done()) << "sound after the end of the track";
}

// A child process that keeps every processor busy while it lives.
class CpuLoad {
 public:
  explicit CpuLoad(const std::filesystem::path& log)
      : process_({"stress-ng", "--cpu", std::to_string(std::max(2u, std::thread::hardware_concurrency())), "--timeout",
                  "300s", "--quiet"},
                 log) {}
  ~CpuLoad() { process_.end(SIGKILL); }

 private:
  ChildProcess process_;
};

TEST(SoundServerPlayback, TheAlbumComesThroughWholeWithTheMachineLoaded) {
  // Ten seconds of album while stress-ng keeps one busy worker per processor beside it. Nothing of
  // the album may be lost, repeated or garbled. How often the sound breaks off under a given load
  // depends on the machine's speed, so the benchmark counts that (bench/player, beside mpv); here a
  // short silence is no fault, and the sound is compared with its silences left out.
  AudioFixtures fixtures({120011, 119993, 120007, 119989});
  SoundServer server;
  auto files = fixtures.tracks(allFormats()[1]);
  std::vector<float> samples;
  {
    CpuLoad load(server.folder() / "stress.log");
    samples = playAlbum(server, files);
  }
  auto runs = soundRuns(samples, kChannels);
  ASSERT_FALSE(runs.empty()) << "no sound";
  auto sound = soundOf(samples, runs);
  const auto& signal = fixtures.signal();
  std::size_t skipped = heardFrom(signal, sound, true);
  EXPECT_TRUE(sound == framesOf(signal, skipped, signal.size() / kChannels))
      << "heard from frame " << skipped << "; " << firstDifference(signal, sound, skipped);
}

TEST(SoundServerPlayback, ShortTracksInTheMiddleDoNotEndTheAlbum) {
  // A 0.2 s track and one of 37 frames, far shorter than the output buffer, between longer ones.
  AudioFixtures fixtures({14411, kRate / 5, 9973, 37, 17389});
  SoundServer server;
  auto files = fixtures.tracks(allFormats()[1]);
  auto samples = playAlbum(server, files);
  // Every track sounds, whole and in order (a track of a few frames may be followed by a short
  // silence while the next one is started).
  auto sound = soundOf(samples, soundRuns(samples, kChannels));
  const auto& signal = fixtures.signal();
  std::size_t skipped = heardFrom(signal, sound, true);
  EXPECT_TRUE(sound == framesOf(signal, skipped, signal.size() / kChannels))
      << "heard from frame " << skipped << "; " << firstDifference(signal, sound, skipped);
}

TEST(SoundServerPlayback, ServerRestartMidTrackResumesAtTheSameSample) {
  // Every wait below is for a state (sound recorded, a transport state) with a generous bound, and
  // a short silence in either capture (a busy machine) is no fault here: the sound is compared
  // with the signal with its silences left out.
  AudioFixtures fixtures({192001, 71993, 72007});  // 4 s first: the cut falls well inside it
  SoundServer server;
  auto files = fixtures.tracks(allFormats()[1]);
  const auto& signal = fixtures.signal();
  auto first = server.folder() / "before.raw";
  server.startRecording(first);
  PlayerHarness h;
  h.call("set_playlist", {{"tracks", playlistOf(files)}, {"index", 0}, {"autoPlay", true}});
  std::size_t heard = 0;  // frames of sound recorded before the server ends
  for (int i = 0; i < 6000 && heard < kRate / 2; ++i) {
    std::this_thread::sleep_for(10ms);
    auto samples = readFloats(first);
    heard = soundOf(samples, soundRuns(samples, kChannels)).size() / kChannels;
  }
  ASSERT_GE(heard, std::size_t(kRate / 2));
  server.kill();
  auto before = readFloats(first);
  auto soundBefore = soundOf(before, soundRuns(before, kChannels));
  std::size_t heardUntil = heardFrom(signal, soundBefore, true) + soundBefore.size() / kChannels;
  ASSERT_TRUE(soundBefore == framesOf(signal, heardUntil - soundBefore.size() / kChannels, heardUntil));

  // While no device opens, the transport says so instead of PLAYING, and the clock stands.
  Json info;
  for (int i = 0; i < 6000; ++i) {
    info = h.call("get_transport_info");
    if (info["state"] != "PLAYING") break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(info["state"], "ERROR");
  EXPECT_EQ(info.value("error", "").rfind("Output device lost: ", 0), 0u) << info.dump();
  auto standing = h.call("get_position")["position"];
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(h.call("get_position")["position"], standing);
  EXPECT_EQ(h.call("get_transport_info")["state"], "ERROR");

  server.start();
  auto second = server.folder() / "after.raw";
  server.startRecording(second);
  for (int i = 0; i < 6000 && info["state"] != "PLAYING"; ++i) {
    std::this_thread::sleep_for(10ms);
    info = h.call("get_transport_info");
  }
  ASSERT_EQ(info["state"], "PLAYING");
  waitForAlbumEnd(h, files.size());
  auto after = captureWhenDone(second);
  server.stopRecording();
  auto sound = soundOf(after, soundRuns(after, kChannels));
  // The sound goes on from where it was cut, and the rest of the album follows to its last
  // sample. What the lost device still held is played again; how much that was is an estimate
  // (and the recorder may have missed the last milliseconds before the server ended), so the
  // sound may go on a little before or after the last sample recorded.
  std::size_t total = signal.size() / kChannels;
  std::size_t resumedAt = resumedFrame(signal, sound);
  long long gap = static_cast<long long>(resumedAt) - static_cast<long long>(heardUntil);
  RecordProperty("resume_gap_frames", std::to_string(gap));
  EXPECT_LE(std::llabs(gap), kResumeMargin) << "resumed at frame " << resumedAt << ", heard until " << heardUntil;
  EXPECT_TRUE(sound == framesOf(signal, resumedAt, total))
      << "resumed at frame " << resumedAt << "; " << firstDifference(signal, sound, resumedAt);
}

// Records until at least half a second of sound has come through; answers the samples.
std::vector<float> recordSoundFor(const std::filesystem::path& file) {
  std::size_t heard = 0;
  std::vector<float> samples;
  for (int i = 0; i < 6000 && heard < kRate / 2; ++i) {
    std::this_thread::sleep_for(10ms);
    samples = readFloats(file);
    heard = soundOf(samples, soundRuns(samples, kChannels)).size() / kChannels;
  }
  EXPECT_GE(heard, std::size_t(kRate / 2)) << "no sound came through";
  return samples;
}

// Polls the transport (as the window does) until its state is not `state`; answers the last info.
Json waitForStateOtherThan(PlayerHarness& h, const std::string& state) {
  Json info;
  for (int i = 0; i < 6000; ++i) {
    info = h.call("get_transport_info");
    if (info["state"] != state) break;
    std::this_thread::sleep_for(10ms);
  }
  return info;
}

TEST(SoundServerPlayback, OnlyOutputRemovedMidTrackWaitsAndPlaysOnFromTheSameSampleOnTheNextOne) {
  // The server's only sink is unloaded while a track plays, so the server has no output at all
  // for a while, and then a new sink appears. The player lives through it, says that nothing can
  // sound, keeps its place, and goes on from the sample where the sound stopped on the new sink.
  AudioFixtures fixtures({192001, 71993, 72007});  // 4 s first: the cut falls well inside it
  SoundServer server;
  auto files = fixtures.tracks(allFormats()[1]);
  const auto& signal = fixtures.signal();
  auto first = server.folder() / "before.raw";
  server.startRecording(first);
  PlayerHarness h;
  h.call("set_playlist", {{"tracks", playlistOf(files)}, {"index", 0}, {"autoPlay", true}});
  recordSoundFor(first);
  server.removeSinks();
  auto before = readFloats(first);
  auto soundBefore = soundOf(before, soundRuns(before, kChannels));
  // The recorder ends with the sink it records: its last few milliseconds may be cut short.
  soundBefore.resize(soundBefore.size() - std::min(soundBefore.size(), std::size_t(kRate / 100) * kChannels));
  std::size_t heardUntil = heardFrom(signal, soundBefore, true) + soundBefore.size() / kChannels;
  ASSERT_TRUE(soundBefore == framesOf(signal, heardUntil - soundBefore.size() / kChannels, heardUntil));

  Json info = waitForStateOtherThan(h, "PLAYING");
  EXPECT_EQ(info["state"], "ERROR");
  EXPECT_EQ(info.value("error", "").rfind("Output device lost: ", 0), 0u) << info.dump();
  // The window polls on while there is no output: every poll tries the server again, and none
  // may bring the process down. The clock stands meanwhile.
  auto standing = h.call("get_position")["position"];
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(h.call("get_transport_info")["state"], "ERROR");
  }
  EXPECT_EQ(h.call("get_position")["position"], standing);

  server.addSink("korvel_second");
  auto second = server.folder() / "after.raw";
  server.startRecording(second);
  info = waitForStateOtherThan(h, "ERROR");
  ASSERT_EQ(info["state"], "PLAYING") << info.dump();
  waitForAlbumEnd(h, files.size());
  auto after = captureWhenDone(second);
  server.stopRecording();
  auto sound = soundOf(after, soundRuns(after, kChannels));
  std::size_t total = signal.size() / kChannels;
  std::size_t resumedAt = resumedFrame(signal, sound);
  // The sound goes on at the sample where it stopped: what the removed sink still held is played
  // again, nothing that was heard is heard twice beyond that estimate's margin, and the rest of
  // the album follows to its last sample.
  long long gap = static_cast<long long>(resumedAt) - static_cast<long long>(heardUntil);
  RecordProperty("resume_gap_frames", std::to_string(gap));
  EXPECT_LE(std::llabs(gap), kResumeMargin) << "resumed at frame " << resumedAt << ", heard until " << heardUntil;
  EXPECT_TRUE(sound == framesOf(signal, resumedAt, total))
      << "resumed at frame " << resumedAt << "; " << firstDifference(signal, sound, resumedAt);
}

}  // namespace
}  // namespace korvel::player::test
