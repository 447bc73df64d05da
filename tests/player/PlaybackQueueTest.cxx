// The playlist and transport commands over a sink that the test renders itself, one block at a
// time, with polls in between as the interface makes them: deterministic gapless checks.
#include "AudioFixtures.hxx"
#include "PlayerHarness.hxx"

#include "commands/player/GainStage.hxx"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <fstream>
#include <semaphore>
#include <thread>

namespace korvel::player::test {
namespace {

constexpr std::size_t kBlock = 1024;

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<AudioSink>(kRate, kChannels);
    h_.state().withPlayer([&](AudioPlayer& p) { p.sink = sink_; });
    files_ = fixtures_.tracks(allFormats()[1]);  // FLAC
  }

  Json tracks(std::size_t from = 0) {
    Json list = Json::array();
    for (std::size_t i = from; i < files_.size(); ++i)
      list.push_back(track(files_[i].string(), "t" + std::to_string(i)));
    return list;
  }

  // Renders one block and keeps it.
  void render(std::size_t frames = kBlock) {
    std::vector<float> block(frames * kChannels);
    sink_->render(block.data(), frames);
    captured_.insert(captured_.end(), block.begin(), block.end());
  }

  std::int64_t index() { return h_.call("get_current_track")["index"].get<std::int64_t>(); }

  // The captured sound with the silent frames left out.
  std::vector<float> sound() const {
    std::vector<float> out;
    for (auto [begin, end] : soundRuns(captured_, kChannels))
      out.insert(out.end(), captured_.begin() + begin * kChannels, captured_.begin() + end * kChannels);
    return out;
  }

  std::vector<float> signalPart(std::size_t fromFrame, std::size_t toFrame) const {
    return {fixtures_.signal().begin() + fromFrame * kChannels, fixtures_.signal().begin() + toFrame * kChannels};
  }

  AudioFixtures fixtures_;
  PlayerHarness h_;
  std::shared_ptr<AudioSink> sink_;
  std::vector<std::filesystem::path> files_;
  std::vector<float> captured_;
};

TEST_F(QueueTest, PlaylistPlaysGaplessAndStepsOncePerBoundary) {
  h_.call("set_playlist", {{"tracks", tracks()}, {"index", 0}, {"autoPlay", true}});
  EXPECT_EQ(sink_->length(), 2u);
  EXPECT_EQ(h_.call("get_transport_info")["state"], "PLAYING");
  std::vector<std::int64_t> seen = {index()};
  for (int i = 0; i < 200 && seen.back() != -1; ++i) {
    render();
    h_.call("get_position");  // the interface's poll order: position first
    auto now = index();
    if (now != seen.back()) seen.push_back(now);
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2, 3, -1}));
  EXPECT_EQ(sound(), fixtures_.signal());  // not one sample lost or added at the joins
  EXPECT_EQ(h_.call("get_current_track"), Json::parse(R"({"index":-1})"));
  EXPECT_EQ(h_.call("get_playlist")["tracks"].size(), 4u);
}

TEST_F(QueueTest, AutoPlayOffWaitsPausedUntilPlay) {
  h_.call("set_playlist", {{"tracks", tracks()}, {"index", 1}, {"autoPlay", false}});
  EXPECT_EQ(h_.call("get_transport_info")["state"], "PAUSED");
  auto at = h_.call("get_position")["position"].get<double>();
  EXPECT_LT(at, 0.05);  // the moment between the load and its pause
  render(4096);
  EXPECT_TRUE(sound().empty());
  EXPECT_EQ(h_.call("get_position")["position"], at);
  h_.call("play");
  render(fixtures_.trackFrames()[1] + 100);
  EXPECT_EQ(sound(), signalPart(fixtures_.trackStart(1), fixtures_.trackStart(2) + 100));
  EXPECT_EQ(index(), 2);
}

// Pause, resume and seek never jump: each fades over a few milliseconds, the faded-out frames of a
// pause are played again on resume, and a seek's fade in starts at exactly the frame asked for.
TEST_F(QueueTest, PauseResumesAtTheSameSampleAndSeekLandsExactly) {
  const std::size_t fade = sink_->fadeFrames();
  ASSERT_EQ(fade, std::size_t(kRate) * 5 / 1000);
  const std::size_t start = fixtures_.trackStart(2);
  const std::size_t end = fixtures_.trackStart(3);
  // Checks `frames` captured frames from `at` against the signal from `from`, with the first
  // `fade` of them faded in or out (or none faded).
  enum class Shape { In, Out, Plain };
  auto expectSignal = [&](std::size_t at, std::size_t from, std::size_t frames, Shape shape) {
    ASSERT_LE((at + frames) * kChannels, captured_.size());
    for (std::size_t k = 0; k < frames; ++k) {
      float gain = 1.0f;
      if (shape == Shape::In && k < fade) gain = sink_->fadeInGain(k);
      if (shape == Shape::Out) gain = k < fade ? sink_->fadeInGain(fade - 1 - k) : 0.0f;
      for (int c = 0; c < kChannels; ++c) {
        float want = fixtures_.signal()[(from + k) * kChannels + c] * gain;
        if (gain == 0.0f) want = 0.0f;
        ASSERT_EQ(captured_[(at + k) * kChannels + c], want) << "frame " << at + k << " (" << k << " into the step)";
      }
    }
  };
  auto expectSilence = [&](std::size_t at, std::size_t frames) {
    ASSERT_LE((at + frames) * kChannels, captured_.size());
    EXPECT_TRUE(std::all_of(captured_.begin() + at * kChannels, captured_.begin() + (at + frames) * kChannels,
                            [](float v) { return v == 0.0f; }))
        << "sound in the silence from frame " << at;
  };

  h_.call("load", {{"path", files_[2].string()}, {"id", "x"}});
  render(3000);
  expectSignal(0, start, 3000, Shape::Plain);  // the start of a track is never faded
  h_.call("pause");
  h_.call("pause");  // changes nothing
  auto at = h_.call("get_position")["position"];
  render(2048);
  expectSignal(3000, start + 3000, 2048, Shape::Out);
  EXPECT_EQ(h_.call("get_position")["position"], at);
  // Resume fades in from the frame where the pause's fade out began.
  h_.call("play");
  render(1000);
  expectSignal(5048, start + 3000, 1000, Shape::In);
  // A seek while sounding fades out the old position, then fades in exactly at the target.
  h_.call("seek", {{"position", 0.1}});
  render(1000);
  expectSignal(6048, start + 4000, fade, Shape::Out);
  expectSignal(6048 + fade, start + kRate / 10, 1000 - fade, Shape::In);
  // A seek while paused lands, the clock stays still, and play fades in at the target.
  h_.call("pause");
  render(1000);
  expectSignal(7048, start + kRate / 10 + 1000 - fade, 1000, Shape::Out);
  h_.call("seek", {{"position", 0.25}});
  EXPECT_EQ(h_.call("get_position")["position"], 0.25);
  render(2048);
  expectSilence(8048, 2048);
  h_.call("play");
  render(end - start);
  expectSignal(10096, start + 12000, end - start - 12000, Shape::In);
  expectSilence(10096 + end - start - 12000, 12000);
}

// A volume change moves over a fade's length from the old level to the new one, never in a step.
TEST_F(QueueTest, VolumeChangesRamp) {
  const std::size_t fade = sink_->fadeFrames();
  const std::size_t start = fixtures_.trackStart(2);
  h_.call("load", {{"path", files_[2].string()}, {"id", "x"}});
  render(1000);
  h_.call("set_volume", {{"volume", 20}});
  render(1000);
  const auto& signal = fixtures_.signal();
  for (std::size_t k = 0; k < 1000; ++k) {
    float gain = k < fade ? 1.0f + (0.2f - 1.0f) * sink_->fadeInGain(k) : 0.2f;
    std::size_t i = (1000 + k) * kChannels;
    ASSERT_EQ(captured_[i], signal[(start + 1000 + k) * kChannels] * gain) << k;
  }
  // Each step of the ramp is a small part of the change.
  float largest = 0;
  for (std::size_t k = 1; k < fade; ++k) largest = std::max(largest, sink_->fadeInGain(k) - sink_->fadeInGain(k - 1));
  EXPECT_LT(largest, 0.01f);
}

TEST_F(QueueTest, StopMeansStopped) {
  h_.call("set_playlist", {{"tracks", tracks()}, {"index", 0}, {"autoPlay", true}});
  render();
  h_.call("stop");
  EXPECT_EQ(h_.call("get_transport_info")["state"], "STOPPED");
  EXPECT_EQ(h_.call("get_position"), Json::parse(R"({"position":0.0,"duration":0.0})"));
  std::size_t before = captured_.size();
  for (int i = 0; i < 5; ++i) {
    render();
    EXPECT_EQ(index(), 0);
  }
  EXPECT_TRUE(std::all_of(captured_.begin() + before, captured_.end(), [](float s) { return s == 0; }));
  h_.call("play");  // not paused: does not restart anything
  EXPECT_EQ(h_.call("get_transport_info")["state"], "STOPPED");
  h_.call("seek_index", {{"index", 3}});
  EXPECT_EQ(h_.call("get_transport_info")["state"], "PLAYING");
  EXPECT_EQ(sink_->length(), 1u);  // the last track: nothing queued
}

TEST_F(QueueTest, TracksEndingTogetherDoNotEndThePlaylist) {
  // The current track and the one queued behind it both end within one pass (tracks shorter than
  // an output buffer): the playlist goes on from the track after them, which starts at once with
  // its successor queued behind it.
  h_.call("set_playlist", {{"tracks", tracks()}, {"index", 0}, {"autoPlay", true}});
  std::size_t twoTracks = fixtures_.trackFrames()[0] + fixtures_.trackFrames()[1];
  render(twoTracks + 10);
  EXPECT_EQ(h_.call("get_position"), Json::parse(R"({"position":0.0,"duration":0.0})"));
  EXPECT_EQ(index(), 2);
  EXPECT_EQ(index(), 2);  // a second check changes nothing
  EXPECT_EQ(sink_->length(), 2u);
  EXPECT_NEAR(h_.call("get_position")["duration"].get<double>(), double(fixtures_.trackFrames()[2]) / kRate, 1e-6);
  render(fixtures_.trackFrames()[2] + fixtures_.trackFrames()[3] + 10);
  auto want = signalPart(0, twoTracks);
  auto rest = signalPart(fixtures_.trackStart(2), fixtures_.trackStart(3) + fixtures_.trackFrames()[3]);
  want.insert(want.end(), rest.begin(), rest.end());
  EXPECT_EQ(sound(), want);
  EXPECT_EQ(index(), -1);
}

TEST_F(QueueTest, AddToPlaylistQueuesBehindTheLastTrack) {
  h_.call("set_playlist", {{"tracks", Json::array({tracks()[0]})}, {"index", 0}, {"autoPlay", true}});
  EXPECT_EQ(sink_->length(), 1u);
  h_.call("add_to_playlist", {{"tracks", Json::array()}});
  EXPECT_EQ(sink_->length(), 1u);
  h_.call("add_to_playlist", {{"tracks", tracks(1)}});
  EXPECT_EQ(sink_->length(), 2u);
  h_.call("add_to_playlist", {{"tracks", Json::array({tracks()[0]})}});  // a successor exists
  EXPECT_EQ(sink_->length(), 2u);
  for (int i = 0; i < 200 && index() != -1; ++i) render();
  auto want = fixtures_.signal();
  auto again = signalPart(0, fixtures_.trackStart(1));
  want.insert(want.end(), again.begin(), again.end());
  EXPECT_EQ(sound(), want);
}

TEST_F(QueueTest, FailedLoadLeavesPlaybackAsItWas) {
  h_.call("set_playlist", {{"tracks", tracks()}, {"index", 0}, {"autoPlay", true}});
  render(1000);
  std::ofstream(fixtures_.folder() / "bad.mp3") << "not audio";
  EXPECT_EQ(h_.failure("load", {{"path", (fixtures_.folder() / "bad.mp3").string()}, {"id", "b"}}),
            "Decode error: The format of the data has not been recognized.");
  EXPECT_EQ(h_.failure("load_next", {{"path", "/no/such.flac"}, {"id", "b"}}), "File error: No such file or directory");
  EXPECT_EQ(sink_->length(), 2u);
  render(fixtures_.trackFrames()[0] - 1000 + 50);
  EXPECT_EQ(sound(), signalPart(0, fixtures_.trackStart(1) + 50));
  EXPECT_EQ(index(), 1);
}

TEST_F(QueueTest, GainAndVolumeApplyToWhatTheyShould) {
  h_.call("set_volume", {{"volume", 50}});
  EXPECT_EQ(h_.call("get_volume")["volume"], 50.0);
  h_.call("load", {{"path", files_[0].string()}, {"id", "a"}});
  h_.call("set_amplify_settings", {{"db", 20}, {"normalized", 0.5}});
  h_.call("load_next", {{"path", files_[1].string()}, {"id", "b"}});
  render(fixtures_.trackFrames()[0] + fixtures_.trackFrames()[1]);
  const auto& signal = fixtures_.signal();
  float factorB = normalizedGain(0.5f);
  std::size_t b = fixtures_.trackStart(1) * kChannels;
  for (std::size_t i : {std::size_t{0}, std::size_t{777}, b - 1}) EXPECT_EQ(captured_[i], signal[i] * 0.5f) << i;
  for (std::size_t i : {b, b + 1001, b + 5000})
    EXPECT_EQ(captured_[i], ((signal[i] * factorB) * decibelFactor(20.0f)) * 0.5f) << i;
  h_.call("set_volume", {{"volume", 1e39}});  // beyond the float range: the volume stays
  EXPECT_EQ(h_.call("get_volume")["volume"], 50.0);
}

// A source standing for a decoder that cannot carry out a seek.
class RefusingSource final : public AudioSource {
 public:
  void connect(int, int) override {}
  std::size_t read(float* out, std::size_t frames) override {
    std::fill(out, out + frames * kChannels, 0.5f);
    return frames;
  }
  void seek(ClockDuration) override { throw SeekError("beyond the data"); }
};

TEST_F(QueueTest, SeekRefusals) {
  h_.call("load", {{"path", files_[0].string()}, {"id", "a"}});
  h_.state().withPlayer([](AudioPlayer& p) { p.seekable = false; });  // as a failed probe leaves it
  EXPECT_EQ(h_.failure("seek", {{"position", 0.1}}), "Seeking is not supported for this audio source");
  h_.state().withPlayer([](AudioPlayer& p) {
    p.seekable = true;
    p.sink->stop();
    p.sink->append(std::make_unique<RefusingSource>());
  });
  auto before = h_.call("get_position")["position"].get<double>();
  EXPECT_EQ(h_.failure("seek", {{"position", 0.1}}), "Seek failed: beyond the data");
  EXPECT_GE(h_.call("get_position")["position"].get<double>(), before);  // the clock is untouched
  EXPECT_TRUE(h_.failure("seek", {{"position", -1}}).starts_with("Invalid seek position"));
  EXPECT_FALSE(h_.state().poisoned());
}

// A source whose seek waits for the test to let it go on, as a decoder reading a slow file does;
// each frame's value tells where in the source it comes from.
class HeldSeekSource final : public AudioSource {
 public:
  struct Gate {
    std::binary_semaphore entered{0};  // the seek has begun
    std::binary_semaphore proceed{0};  // the test lets it finish
  };
  // With `silentUntilSeek`, every frame read before the first seek is 0.
  HeldSeekSource(Gate& gate, float base, bool silentUntilSeek = false)
      : gate_(gate), base_(base), silent_(silentUntilSeek) {}
  static float valueAt(float base, std::size_t frame) { return base + static_cast<float>(frame % 997) / 4096.0f; }
  void connect(int, int) override {}
  std::size_t read(float* out, std::size_t frames) override {
    for (std::size_t k = 0; k < frames; ++k)
      for (int c = 0; c < kChannels; ++c) out[k * kChannels + c] = silent_ ? 0.0f : valueAt(base_, at_ + k);
    at_ += frames;
    return frames;
  }
  void seek(ClockDuration position) override {
    gate_.entered.release();
    gate_.proceed.acquire();
    silent_ = false;
    at_ = static_cast<std::size_t>(position.toNanos() / (1'000'000'000 / kRate));
  }

 private:
  Gate& gate_;
  float base_;
  bool silent_;
  std::size_t at_ = 0;
};

// A seek runs on the caller's thread without the audio thread waiting for it: the passes rendered
// while the source moves play the old position's fade out and then silence, and the first pass
// after it fades in at exactly the frame asked for. A stop while the source moves ends it: what
// was appended after the stop plays, from its own start.
TEST_F(QueueTest, RenderPassesGoOnWhileASeekMovesTheSource) {
  const std::size_t fade = sink_->fadeFrames();
  HeldSeekSource::Gate gate;
  auto expectFrames = [&](std::size_t at, std::size_t frames, auto want) {
    ASSERT_LE((at + frames) * kChannels, captured_.size());
    for (std::size_t k = 0; k < frames; ++k)
      for (int c = 0; c < kChannels; ++c)
        ASSERT_EQ(captured_[(at + k) * kChannels + static_cast<std::size_t>(c)], want(k))
            << "frame " << at + k << " (" << k << " into the step)";
  };
  auto old = [](std::size_t from) {
    return [from](std::size_t k) { return HeldSeekSource::valueAt(0.25f, from + k); };
  };
  auto silence = [](std::size_t) { return 0.0f; };

  sink_->append(std::make_unique<HeldSeekSource>(gate, 0.25f));
  render(1000);
  std::thread seeking([&] { sink_->seek(*ClockDuration::fromSeconds(0.5)); });
  gate.entered.acquire();  // the source is moving now
  render(1000);
  expectFrames(1000, fade, [&](std::size_t k) { return old(1000)(k) * sink_->fadeInGain(fade - 1 - k); });
  expectFrames(1000 + fade, 1000 - fade, silence);
  render(1000);
  expectFrames(2000, 1000, silence);
  EXPECT_EQ(sink_->length(), 1u);
  gate.proceed.release();
  seeking.join();
  render(1000);
  expectFrames(3000, 1000, [&](std::size_t k) { return old(kRate / 2)(k) * (k < fade ? sink_->fadeInGain(k) : 1.0f); });

  // A stop and an append while the source moves.
  seeking = std::thread([&] { sink_->seek(*ClockDuration::fromSeconds(0.1)); });
  gate.entered.acquire();
  sink_->stop();
  sink_->append(std::make_unique<HeldSeekSource>(gate, -0.5f));
  gate.proceed.release();
  seeking.join();
  EXPECT_EQ(sink_->length(), 1u);
  render(1000);
  expectFrames(4000, 1000, [](std::size_t k) { return HeldSeekSource::valueAt(-0.5f, k); });
}

// A pass that comes while a seek moves the source (the old position's fade out, then silence) is
// taken back with the rest once the source is back, as if it had not come: the output is not
// asked to take anything back while the source moves, and then the new position is heard from
// as far back as the output offers: through the fade out into the steady sound before the seek
// (fading the old position out from there), or within the silence after the fade out, or from
// where the output reads next when all it holds unheard is silence, the old position's own
// included.
TEST_F(QueueTest, APassWhileASeekMovesTheSourceIsTakenBackWithTheRest) {
  using Offer = AudioSink::RewindOffer;
  const std::size_t fade = sink_->fadeFrames();
  const std::size_t before = 8 * kBlock;  // steady sound before the seek
  const std::size_t during = 1000;        // the pass while the source moves
  const std::size_t target = kRate / 2;
  struct Case {
    const char* name;
    Offer offer;
    std::size_t taken;
    bool atRead;
    bool intoTheSound;          // the old position fades out again from where the output takes it back
    bool silentBefore = false;  // the old position plays silence
  };
  const Case cases[] = {
      {"back into the sound before the seek", {5000, 3000, 0, 0}, 3000, false, true},
      {"no further back than the steady sound", {20000, 12000, 0, 0}, before + during, false, true},
      {"within the silence after the fade out", {5000, 500, 0, 0}, 500, false, false},
      {"up to the fade out, not into it", {5000, during + 100, 0, 0}, during - fade, false, false},
      {"all unheard is the seek's silence", {700, 0, 700, 700}, 700, true, false},
      {"sound still unheard before the silence", {5000, 500, 700, 5000}, 500, false, false},
      {"the old position was silent", {5000, 3000, 4000, 5000}, 4000, true, false, true},
      {"the old position was silent, not all that is unheard", {20000, 3000, 4000, 20000}, 3000, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldSeekSource::Gate gate;
    sink_->stop();
    sink_->append(std::make_unique<HeldSeekSource>(gate, 0.25f, c.silentBefore));
    captured_.clear();
    for (std::size_t i = 0; i < before / kBlock; ++i) render();
    std::thread seeking([&] { sink_->seek(*ClockDuration::fromSeconds(0.5)); });
    gate.entered.acquire();
    EXPECT_EQ(sink_->rewind({5000, 3000, 0, 0}).frames, 0u) << "taken back while the source moves";
    render(during);
    EXPECT_EQ(sink_->rewind({5000, 3000, 0, 0}).frames, 0u) << "taken back while the source moves";
    gate.proceed.release();
    seeking.join();
    AudioSink::Rewound taken = sink_->rewind(c.offer);
    ASSERT_EQ(taken.frames, c.taken);
    EXPECT_EQ(taken.atRead, c.atRead);
    std::vector<float> block(taken.frames * kChannels);
    sink_->render(block.data(), taken.frames);
    std::size_t k = 0;
    auto expect = [&](float want) {
      ASSERT_EQ(block[k * kChannels], want) << "frame " << k << " of " << taken.frames;
      ++k;
    };
    if (c.intoTheSound) {
      const std::size_t from = before + during - taken.frames;
      for (; k < fade;)
        expect(c.silentBefore ? 0.0f : HeldSeekSource::valueAt(0.25f, from + k) * sink_->fadeInGain(fade - 1 - k));
    }
    const std::size_t landed = k;
    while (k < taken.frames) {
      const std::size_t in = k - landed;
      expect(HeldSeekSource::valueAt(0.25f, target + in) * (in < fade ? sink_->fadeInGain(in) : 1.0f));
    }
    EXPECT_EQ(sink_->rewind(c.offer).frames, 0u) << "taken back twice";
  }
}

// A source that notes the scheduling of the thread its seek runs on.
class PolicySeekSource final : public AudioSource {
 public:
  explicit PolicySeekSource(int& seen) : seen_(seen) {}
  void connect(int, int) override {}
  std::size_t read(float* out, std::size_t frames) override {
    std::fill(out, out + frames * kChannels, 0.25f);
    return frames;
  }
  void seek(ClockDuration) override {
    sched_param param{};
    pthread_getschedparam(pthread_self(), &seen_, &param);
  }

 private:
  int& seen_;
};

// The passes rendered while a seek moves the source are silent, each for its whole buffer: the
// seek runs at the audio thread's real-time priority, so that a busy machine cannot stretch it
// across more of them. The seeking thread gets its own scheduling back afterwards, and a thread
// that is real-time already keeps its own throughout.
TEST_F(QueueTest, ASeekRunsAtTheAudioThreadsPriorityAndGivesItBack) {
  const int lowest = std::max(1, sched_get_priority_min(SCHED_RR));
  bool permitted = false;
  std::thread([&] {
    sched_param probe{};
    probe.sched_priority = lowest;
    permitted = pthread_setschedparam(pthread_self(), SCHED_RR, &probe) == 0;
  }).join();
  if (!permitted) GTEST_SKIP() << "this process may not use real-time scheduling";
  struct Case {
    const char* name;
    int policy;
    int priority;
    int during;
  };
  const Case cases[] = {
      {"ordinary", SCHED_OTHER, 0, SCHED_RR},
      {"batch", SCHED_BATCH, 0, SCHED_RR},
      {"real-time already", SCHED_FIFO, lowest + 1, SCHED_FIFO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int during = -1;
    int after = -1;
    sched_param afterParam{};
    sink_->stop();
    sink_->append(std::make_unique<PolicySeekSource>(during));
    render();
    std::thread([&] {
      sched_param start{};
      start.sched_priority = c.priority;
      ASSERT_EQ(pthread_setschedparam(pthread_self(), c.policy, &start), 0);
      sink_->seek(*ClockDuration::fromSeconds(0.1));
      pthread_getschedparam(pthread_self(), &after, &afterParam);
    }).join();
    EXPECT_EQ(during, c.during);
    EXPECT_EQ(after, c.policy);
    EXPECT_EQ(afterParam.sched_priority, c.priority);
  }
}

// Where the output can give back what it holds unheard, a change is rendered again from where the
// output takes it back: a pause fades out there and resume fades in at that same frame, a volume
// change ramps from there, a seek fades the old position out from there. What was taken back is
// steady sound or a pause's silence only, so the join is continuous; nothing is taken back
// without a change, nor from before the end of a source.
TEST_F(QueueTest, WhatTheOutputTakesBackIsRenderedAgainWithTheChange) {
  const std::size_t fade = sink_->fadeFrames();
  const std::size_t start = fixtures_.trackStart(2);
  const auto& signal = fixtures_.signal();
  // Asks the sink to take back up to `frames` of what was rendered and puts what it renders again
  // in their place, as the output does.
  auto rewrite = [&](std::size_t frames) {
    std::size_t n = sink_->rewind({frames + 500, frames, 0, 0}).frames;
    if (n == 0) return n;
    std::vector<float> block(n * kChannels);
    sink_->render(block.data(), n);
    std::copy(block.begin(), block.end(), captured_.end() - static_cast<std::ptrdiff_t>(n * kChannels));
    return n;
  };
  auto frame = [&](std::size_t at, int c) { return captured_[at * kChannels + static_cast<std::size_t>(c)]; };
  auto expectFrames = [&](std::size_t at, std::size_t from, std::size_t frames, auto gainOf) {
    ASSERT_LE((at + frames) * kChannels, captured_.size());
    for (std::size_t k = 0; k < frames; ++k)
      for (int c = 0; c < kChannels; ++c) {
        float want = from == SIZE_MAX ? 0.0f : signal[(from + k) * kChannels + static_cast<std::size_t>(c)] * gainOf(k);
        ASSERT_EQ(frame(at + k, c), want) << "frame " << at + k << " (" << k << " into the step)";
      }
  };
  auto plain = [](std::size_t) { return 1.0f; };
  auto in = [&](std::size_t k) { return k < fade ? sink_->fadeInGain(k) : 1.0f; };
  auto out = [&](std::size_t k) { return sink_->fadeInGain(fade - 1 - k); };

  h_.call("load", {{"path", files_[2].string()}, {"id", "x"}});
  for (int i = 0; i < 8; ++i) render();
  EXPECT_EQ(rewrite(3000), 0u);  // no change waits
  h_.call("pause");
  ASSERT_EQ(rewrite(3000), 3000u);
  std::size_t paused = 8 * kBlock - 3000;
  expectFrames(0, start, paused, plain);
  expectFrames(paused, start + paused, fade, out);
  expectFrames(paused + fade, SIZE_MAX, 3000 - fade, plain);
  render(2048);
  // Resume takes back the pause's silence only, and fades in at the frame where the sound stopped.
  h_.call("play");
  ASSERT_EQ(rewrite(6000), 3000 - fade + 2048);
  expectFrames(paused + fade, start + paused, 3000 - fade + 2048, in);
  for (int i = 0; i < 2; ++i) render();
  std::size_t at = captured_.size() / kChannels;
  std::size_t from = start + paused + (at - paused - fade);
  // A volume change ramps from where the output is taken back.
  h_.call("set_volume", {{"volume", 50}});
  ASSERT_EQ(rewrite(1500), 1500u);
  expectFrames(at - 1500, from - 1500, 1500,
               [&](std::size_t k) { return k < fade ? 1.0f + (0.5f - 1.0f) * sink_->fadeInGain(k) : 0.5f; });
  h_.call("set_volume", {{"volume", 100}});
  for (int i = 0; i < 3; ++i) render();  // the first ramps back: the last two are steady
  at = captured_.size() / kChannels;
  from += 3 * kBlock;
  // A seek fades the old position out from there and the new one in at the frame asked for.
  h_.call("seek", {{"position", 0.1}});
  ASSERT_EQ(rewrite(3000), 2 * kBlock);
  const std::size_t back = 2 * kBlock;
  expectFrames(at - back - 10, from - back - 10, 10, plain);
  expectFrames(at - back, from - back, fade, out);
  expectFrames(at - back + fade, start + kRate / 10, back - fade, in);
  // Across the end of a source nothing before it is taken back.
  captured_.clear();
  h_.call("set_playlist", {{"tracks", tracks()}, {"index", 0}, {"autoPlay", true}});
  render(fixtures_.trackFrames()[0] + 100);
  render(kBlock);
  h_.call("pause");
  EXPECT_EQ(rewrite(4000), kBlock);
}

// Where all the output holds unheard is a pause's silence, a resume may start wherever the output
// reads next (the silence before it is the same wherever it ends); anywhere else a change is only
// ever rendered again in place, since what comes before it must join it exactly.
TEST_F(QueueTest, OnlyAResumeFromSilenceTakesTheReadPosition) {
  using Offer = AudioSink::RewindOffer;
  struct Case {
    const char* name;
    bool resume;  // a resume after the pause's fade and 3,000 frames of silence; else a volume change
    Offer offer;
    AudioSink::Rewound taken;
  };
  const Case cases[] = {
      {"all unheard is the silence", true, {2000, 1000, 1500, 2000}, {1500, true}},
      {"all unheard is exactly the silence", true, {3000, 1000, 2500, 3000}, {2500, true}},
      {"the fade is still unheard", true, {4000, 1000, 3500, 4000}, {1000, false}},
      {"no read position offered", true, {2000, 1000, 0, 2000}, {1000, false}},
      {"more offered than is silent", true, {2000, 1000, 1500, 1000}, {1000, false}},
      {"a volume change", false, {2000, 1000, 1500, 2000}, {1000, false}},
  };
  const std::size_t fade = sink_->fadeFrames();
  const auto& signal = fixtures_.signal();
  const std::size_t start = fixtures_.trackStart(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h_.call("load", {{"path", files_[2].string()}, {"id", "x"}});
    for (int i = 0; i < 8; ++i) render();
    std::size_t from = start + 8 * kBlock;  // where the change is heard from
    if (c.resume) {
      h_.call("pause");
      render(fade + 3000);
      h_.call("play");
    } else {
      h_.call("set_volume", {{"volume", 50}});
      from -= c.taken.frames;
    }
    AudioSink::Rewound taken = sink_->rewind(c.offer);
    EXPECT_EQ(taken.frames, c.taken.frames);
    EXPECT_EQ(taken.atRead, c.taken.atRead);
    std::vector<float> block(taken.frames * kChannels);
    sink_->render(block.data(), taken.frames);
    for (std::size_t k = 0; k < fade && k < taken.frames; ++k) {
      float gain = c.resume ? sink_->fadeInGain(k) : 1.0f + (0.5f - 1.0f) * sink_->fadeInGain(k);
      ASSERT_EQ(block[k * kChannels], signal[(from + k) * kChannels] * gain) << "frame " << k;
    }
    h_.call("set_volume", {{"volume", 100}});
    h_.call("stop");
  }
}

TEST_F(QueueTest, WhatALostDeviceHeldIsPlayedAgainAcrossAJoinButNotAcrossASeek) {
  // The device is taken to sound each frame long after it was rendered (a latency beyond every
  // pass): all that was rendered since the load is played again, the join between the tracks
  // included, and then the sources go on where they were.
  using Clock = std::chrono::steady_clock;
  h_.call("set_playlist", {{"tracks", tracks()}, {"index", 0}, {"autoPlay", true}});
  std::size_t first = fixtures_.trackFrames()[0];
  render(first - 100);
  render(300);  // across the join
  h_.call("get_position");
  EXPECT_EQ(sink_->replayUnheard(Clock::now(), std::chrono::hours(1)).toNanos(),
            static_cast<std::int64_t>((first + 200) * 1'000'000'000ull / kRate));
  render(first + 400);
  auto heard = signalPart(0, first + 200);
  auto again = signalPart(0, first + 200);
  auto after = signalPart(first + 200, first + 400);
  heard.insert(heard.end(), again.begin(), again.end());
  heard.insert(heard.end(), after.begin(), after.end());
  EXPECT_EQ(sound(), heard);
  // A device that had sounded everything it was given: nothing is played again.
  EXPECT_EQ(sink_->replayUnheard(Clock::now() + std::chrono::hours(1), std::chrono::nanoseconds(0)).toNanos(), 0);
  // After a seek only what was rendered since is played again.
  render(500);
  h_.call("seek", {{"position", 0.0}});
  render(700);
  captured_.clear();
  sink_->replayUnheard(Clock::now(), std::chrono::hours(1));
  render(700);
  std::size_t start = fixtures_.trackStart(1);
  EXPECT_EQ(sound(), signalPart(start, start + 700));
}

}  // namespace
}  // namespace korvel::player::test
