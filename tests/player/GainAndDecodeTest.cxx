// The gain curves and the decoder over every format the library scan admits.
#include "AudioFixtures.hxx"

#include "commands/player/GainStage.hxx"
#include "commands/player/TrackDecode.hxx"
#include "shell/CommandFailure.hxx"
#include "wrap/ffmpeg/FfmpegLibrary.hxx"
#include "wrap/ffmpeg/Timestamps.hxx"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>
#include <fstream>
#include <random>

namespace korvel::player::test {
namespace {

TEST(Gain, NormalizedAndDecibelCurves) {
  struct Case {
    float input, want;
  } normalized[] = {{1.0f, 1.0f}, {0.5f, 0.0316228f}, {0.1f, 0.00199526f}, {0.05f, 0.000706269f},
                    {0.0f, 0.0f}, {2.0f, 1.0f},       {-1.0f, 0.0f}};
  for (const auto& c : normalized) EXPECT_NEAR(normalizedGain(c.input), c.want, c.want * 2e-6f + 1e-12f) << c.input;
  EXPECT_EQ(normalizedGain(1.0f), 1.0f);  // a track at full level passes unchanged
  EXPECT_EQ(decibelFactor(0.0f), 1.0f);
  EXPECT_NEAR(decibelFactor(20.0f), 10.0f, 10.0f * 2e-6f);
  EXPECT_NEAR(decibelFactor(-40.0f), 0.01f, 0.01f * 2e-6f);
  EXPECT_NEAR(decibelFactor(40.0f), 100.0f, 100.0f * 2e-6f);
}

// The conversions round as the decoder needs them and do not overflow at lengths of hours.
TEST(Timestamps, ConversionsRoundAndKeepLongTracks) {
  const AVRational mp4{1, 48000}, ogg{1, 44100}, coarse{1, 1000};
  EXPECT_EQ(ffmpeg::timestampToSamples(14411, mp4, 48000), 14411);
  EXPECT_EQ(ffmpeg::timestampToSamples(441, ogg, 48000), 480);
  EXPECT_EQ(ffmpeg::samplesToTimestampCeil(2048, 48000, coarse), 43);  // 42.67 ms, covered whole
  EXPECT_EQ(ffmpeg::nanosToTimestamp(250'000'000, mp4), 12000);
  EXPECT_EQ(ffmpeg::timestampToNanos(12000, mp4), 250'000'000);
  EXPECT_EQ(ffmpeg::nanosToSamples(10'416, 48000), 0);  // half a sample less a little
  EXPECT_EQ(ffmpeg::nanosToSamples(10'417, 48000), 1);
  EXPECT_EQ(ffmpeg::convertSamples(441, 44100, 48000), 480);
  const std::int64_t tenHours = 10LL * 3600 * 1'000'000'000;
  EXPECT_EQ(ffmpeg::nanosToSamples(tenHours, 192000), 10LL * 3600 * 192000);
  EXPECT_EQ(ffmpeg::timestampToNanos(ffmpeg::nanosToTimestamp(tenHours, ogg), ogg), tenHours);
}

std::string decodeFailure(const std::filesystem::path& file) {
  try {
    decodeTrackBlocking(std::nullopt, file.string(), 0.0f, 1.0f);
  } catch (const shell::CommandFailure& e) {
    return e.value().get<std::string>();
  }
  return "<no failure>";
}

std::size_t framesOf(AudioSource& source) {
  source.connect(kRate, kChannels);
  std::vector<float> buffer(4096 * kChannels);
  std::size_t total = 0;
  while (std::size_t n = source.read(buffer.data(), 4096)) total += n;
  return total;
}

class DecodeEveryFormat : public ::testing::TestWithParam<Format> {};

TEST_P(DecodeEveryFormat, PlaysWholeTrackWithStatedDuration) {
  AudioFixtures fixtures;
  const Format& format = GetParam();
  auto files = fixtures.tracks(format);
  for (std::size_t t = 0; t < files.size(); ++t) {
    SCOPED_TRACE("track " + std::to_string(t));
    DecodedTrack decoded = decodeTrackBlocking(std::nullopt, files[t].string(), 0.0f, 1.0f);
    EXPECT_TRUE(decoded.seekable);
    std::size_t want = fixtures.trackFrames()[t];
    std::size_t got = framesOf(*decoded.source);
    if (format.gapless) {
      EXPECT_EQ(got, want);  // encoder delay and padding trimmed
    } else {
      // Within a few codec frames either way (ffmpeg's WMA encoder leaves out the last partial one).
      EXPECT_GE(got + 4096, want);
      EXPECT_LE(got, want + 4096);
    }
    if (decoded.duration) {
      // Where the container states the length to the sample, the player's duration is exact.
      bool exact = format.lossless || format.name == "AacMp4" || format.name == "Vorbis";
      EXPECT_NEAR(decoded.duration->toSeconds(), double(want) / kRate, exact ? 1e-6 : 0.05);
    } else {
      EXPECT_EQ(format.extension, "aac");  // raw ADTS states no length; a bit-rate guess is not kept
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeEveryFormat, ::testing::ValuesIn(allFormats()),
                         [](const auto& info) { return info.param.name; });

TEST(Decode, FailuresNameTheirCause) {
  AudioFixtures fixtures;
  auto flac = fixtures.tracks(allFormats()[1])[0];
  auto dir = fixtures.folder();
  {
    std::ifstream in(flac, std::ios::binary);
    std::vector<char> head(40);
    in.read(head.data(), 40);
    std::ofstream(dir / "truncated.flac", std::ios::binary).write(head.data(), 40);
    std::mt19937 random(3);
    std::ofstream noise(dir / "noise.mp3", std::ios::binary);
    for (int i = 0; i < 20000; ++i) noise.put(static_cast<char>(random()));
    std::ofstream(dir / "empty.flac", std::ios::binary);
    std::ofstream(dir / "text.mp3") << "just some text, not audio at all\n";
  }
  EXPECT_TRUE(decodeFailure(dir / "truncated.flac").starts_with("Decode error: "));
  EXPECT_EQ(decodeFailure(dir / "noise.mp3"), "Decode error: The format of the data has not been recognized.");
  EXPECT_EQ(decodeFailure(dir / "empty.flac"), "Decode error: The format of the data has not been recognized.");
  EXPECT_EQ(decodeFailure(dir / "text.mp3"), "Decode error: The format of the data has not been recognized.");
  EXPECT_EQ(decodeFailure(dir / "missing.flac"), "File error: No such file or directory");
  EXPECT_EQ(decodeFailure("file://" + flac.string()), "File error: No such file or directory");
  // Bytes fetched over HTTP decode the same way; an empty body is a decode error.
  auto empty = std::make_shared<const std::vector<std::uint8_t>>();
  EXPECT_THROW(decodeTrackBlocking(empty, "http://x/", 0.0f, 1.0f), shell::CommandFailure);
}

// FFmpeg is loaded on the first decode: a library that cannot be loaded, or that lacks a
// function, fails the decode with the loader's reason; the installed ones load whole, once.
TEST(Decode, FfmpegThatCannotBeLoadedIsADecodeFailureWithItsReason) {
  ffmpeg::FfmpegSonames installed = ffmpeg::ffmpegSonames();
  ffmpeg::FfmpegSonames missing = installed, wrong = installed;
  missing.avcodec = "libkorvel-no-such-avcodec.so.59";
  wrong.avformat = "libc.so.6";
  for (const auto& [sonames, named] : {std::pair{missing, missing.avcodec}, std::pair{wrong, wrong.avformat}}) {
    try {
      ffmpeg::loadFfmpegLibrary(sonames);
      ADD_FAILURE() << named << " loaded";
    } catch (const ffmpeg::FfmpegError& e) {
      EXPECT_EQ(e.stage(), ffmpeg::FfmpegError::Stage::Load);
      EXPECT_EQ(e.detail().rfind("FFmpeg is unavailable: ", 0), 0u) << e.detail();
      EXPECT_NE(e.detail().find(named), std::string::npos) << e.detail();
      EXPECT_EQ(decodeFailureText(e), e.detail());
    }
  }
  EXPECT_EQ(installed.avcodec.rfind("libavcodec.so.", 0), 0u) << installed.avcodec;
  const ffmpeg::FfmpegLibrary& lib = ffmpeg::ffmpegLibrary();
  EXPECT_NE(lib.avformat_open_input, nullptr);
  EXPECT_NE(lib.swr_convert, nullptr);
  EXPECT_EQ(&ffmpeg::ffmpegLibrary(), &lib);
}

TEST(Decode, ExactSeekAndGain) {
  AudioFixtures fixtures;
  for (const auto& format : {allFormats()[0], allFormats()[1], allFormats()[2], allFormats()[3]}) {
    SCOPED_TRACE(format.name);
    auto file = fixtures.tracks(format)[2];
    DecodedTrack decoded = decodeTrackBlocking(std::nullopt, file.string(), 20.0f, 0.5f);
    decoded.source->connect(kRate, kChannels);
    decoded.source->seek(ClockDuration{0, 250'000'000});
    std::vector<float> out(64 * kChannels);
    ASSERT_EQ(decoded.source->read(out.data(), 64), 64u);
    const float* want = fixtures.signal().data() + (fixtures.trackStart(2) + 12000) * kChannels;
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], (want[i] * normalizedGain(0.5f)) * decibelFactor(20.0f)) << i;
  }
}

// A lossy codec cannot land on the exact sample, but it must land on the right one within a few:
// the frames read after a seek line up best with the source at the target.
TEST(Decode, LossySeekLandsNearTheTarget) {
  AudioFixtures fixtures;
  const std::size_t target = 12000;  // 0.25 s into the track
  for (const auto& format : allFormats()) {
    if (format.lossless || !format.gapless) continue;
    SCOPED_TRACE(format.name);
    auto file = fixtures.tracks(format)[2];
    DecodedTrack decoded = decodeTrackBlocking(std::nullopt, file.string(), 0.0f, 1.0f);
    decoded.source->connect(kRate, kChannels);
    decoded.source->seek(ClockDuration{0, 250'000'000});
    const std::size_t frames = 2048;
    std::vector<float> out(frames * kChannels);
    ASSERT_EQ(decoded.source->read(out.data(), frames), frames);
    const float* track = fixtures.signal().data() + fixtures.trackStart(2) * kChannels;
    long best = 0;
    double bestError = 1e30;
    for (long shift = -400; shift <= 400; ++shift) {
      double error = 0;
      for (std::size_t i = 0; i < frames * kChannels; ++i) {
        double d = out[i] - track[(target + shift) * kChannels + i];
        error += d * d;
      }
      if (error < bestError) bestError = error, best = shift;
    }
    EXPECT_LE(std::abs(best), 20) << "landed " << best << " frames from the target";
  }
}

// A track file that names other resources, or that is no file at all, never makes the decoder
// reach out or wait: a playlist named .flac fails without a connection to the address inside it.
TEST(Decode, OpensOnlyTheTrackItself) {
  AudioFixtures fixtures;
  const auto dir = fixtures.folder();
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string segment = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/segment.ts";
  std::ofstream(dir / "playlist.flac") << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n"
                                       << segment << "\n#EXT-X-ENDLIST\n";
  std::ofstream(dir / "list.mp3") << "ffconcat version 1.0\nfile '" << segment << "'\n";
  ::mkfifo((dir / "fifo.flac").c_str(), 0600);
  std::filesystem::create_directory(dir / "folder.flac");

  struct Case {
    const char* name;
    std::string failure;  // a prefix
  } cases[] = {{"playlist.flac", "Decode error: "},
               {"list.mp3", "Decode error: "},
               {"fifo.flac", "File error: Not a regular file"},
               {"folder.flac", "File error: Not a regular file"}};
  for (const auto& c : cases) {
    // A decoder that waits for a FIFO's writer fails the case instead of hanging the test.
    auto failure = std::async(std::launch::async, [&] { return decodeFailure(dir / c.name); });
    ASSERT_EQ(failure.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.name;
    EXPECT_TRUE(failure.get().starts_with(c.failure)) << c.name;
  }
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the decoder connected to an address named in a file";
  ::close(listener);
}

}  // namespace
}  // namespace korvel::player::test
