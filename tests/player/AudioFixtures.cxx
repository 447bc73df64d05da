/*
 * Builds a known signal that tests can compare with the player's output sample for sample. The
 * constructor synthesises it as 16-bit PCM, keeps a float copy and writes one raw file per track
 * into a temporary folder; tracks() later has ffmpeg encode those raw files. The raw files and
 * trackStart() both rest on the same frame counts, which fix where a track lies in the signal.
 * readFloats() and soundRuns() serve the captured side, loading samples and finding where they are
 * not silent.
 */
#include "AudioFixtures.hxx"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace korvel::player::test {

namespace fs = std::filesystem;

// Tests pick entries by position, such as [1] for FLAC and [0] to [3] for lossless formats, so the
// order matters.
const std::vector<Format>& allFormats() {
  static const std::vector<Format> formats = {
      {"Wav", "wav", "-c:a pcm_s16le", true, true},
      {"Flac", "flac", "-c:a flac", true, true},
      {"AlacMp4", "m4a", "-c:a alac", true, true},
      {"WavPack", "wv", "-c:a wavpack", true, true},
      {"Mp3", "mp3", "-c:a libmp3lame -b:a 192k", false, true},
      {"Vorbis", "ogg", "-c:a libvorbis -q:a 6", false, true},
      {"Opus", "opus", "-c:a libopus -b:a 160k", false, true},
      {"AacMp4", "m4a", "-c:a aac -b:a 192k", false, true},
      {"AacAdts", "aac", "-c:a aac -b:a 192k", false, false},
      {"Wma", "wma", "-c:a wmav2 -b:a 192k", false, false},
  };
  return formats;
}

AudioFixtures::AudioFixtures(std::vector<std::size_t> trackFrames) : frames_(std::move(trackFrames)) {
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char pattern[] = "/tmp/korvel-player-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  std::size_t total = 0;
  for (auto f : frames_) total += f;
  std::mt19937 noise(7);
  std::uniform_real_distribution<double> jitter(-1.0, 1.0);
  std::vector<std::int16_t> pcm(total * kChannels);
  for (std::size_t i = 0; i < total; ++i) {
    double t = static_cast<double>(i) / kRate;
    // The phase 200t + 900t² gives a frequency of 200 + 1800t Hz, so a shifted or repeated piece
    // does not match.
    double chirp = std::sin(2 * M_PI * (200.0 * t + 900.0 * t * t));
    for (int c = 0; c < kChannels; ++c) {
      // The peak is 0.45 + 0.03 = 0.48 of full scale, which fits int16_t; the unequal levels tell
      // the channels apart.
      double v = 0.45 * chirp * (c == 0 ? 1.0 : 0.8) + 0.03 * jitter(noise);
      auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
      if (s == 0) s = 1;  // exact zero means silence in the captures
      pcm[i * kChannels + c] = s;
    }
  }
  signal_.resize(pcm.size());
  // Division by a power of two is exact in float, so lossless output can be compared with ==.
  for (std::size_t i = 0; i < pcm.size(); ++i) signal_[i] = pcm[i] / 32768.0f;
  std::size_t offset = 0;
  for (std::size_t t = 0; t < frames_.size(); ++t) {
    std::ofstream out(folder_ / ("part" + std::to_string(t) + ".raw"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(pcm.data() + offset * kChannels),
              static_cast<std::streamsize>(frames_[t] * kChannels * sizeof(std::int16_t)));
    offset += frames_[t];
  }
}

AudioFixtures::~AudioFixtures() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// With the default tracks, index 2 gives 14411 + 9973 = 24384 frames; index must not exceed the
// track count.
std::size_t AudioFixtures::trackStart(std::size_t index) const {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start += frames_[i];
  return start;
}

void AudioFixtures::run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

std::vector<fs::path> AudioFixtures::tracks(const Format& format) {
  std::vector<fs::path> files;
  for (std::size_t t = 0; t < frames_.size(); ++t) {
    // The format's name keeps AlacMp4 and AacMp4 apart, as both have the extension m4a.
    fs::path file = folder_ / (format.name + std::to_string(t) + "." + format.extension);
    if (!fs::exists(file)) {
      run("ffmpeg -v error -y -f s16le -ar " + std::to_string(kRate) + " -ac " + std::to_string(kChannels) + " -i '" +
          (folder_ / ("part" + std::to_string(t) + ".raw")).string() + "' " + format.codecArgs +
          " -metadata title='Part " + std::to_string(t) +
          "' -metadata artist='Korvel Tests' -metadata album='Signal' '" + file.string() + "'");
    }
    files.push_back(file);
  }
  return files;
}

std::vector<float> readFloats(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Integer division drops an incomplete last float: 10 bytes give 2 samples.
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> soundRuns(const std::vector<float>& samples, int channels) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  bool inRun = false;
  std::size_t begin = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    bool sound = false;
    for (int c = 0; c < channels; ++c) sound |= samples[f * channels + c] != 0.0f;
    if (sound && !inRun) {
      begin = f;
      inRun = true;
    } else if (!sound && inRun) {
      runs.emplace_back(begin, f);
      inRun = false;
    }
  }
  // Sound that lasts to the last frame has no silent frame to close its run.
  if (inRun) runs.emplace_back(begin, frames);
  return runs;
}

}  // namespace korvel::player::test
