#pragma once
// Audio made at test time: one continuous, non-periodic stereo signal (a chirp with seeded noise,
// never exactly zero) cut into tracks of odd lengths and encoded with ffmpeg in each format.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace korvel::player::test {

inline constexpr int kRate = 48000;
inline constexpr int kChannels = 2;

struct Format {
  std::string name;       // used in test names
  std::string extension;  // file extension
  std::string codecArgs;  // ffmpeg encoder arguments
  bool lossless;
  // Whether the file states the encoder's delay and padding, so that a player can give back
  // exactly the source's frames.
  bool gapless;
};

inline void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

// Every extension the folder scan admits that ffmpeg can write (Debian has no APE encoder).
const std::vector<Format>& allFormats();

class AudioFixtures {
 public:
  // The signal cut into tracks of these frame counts; the folder is removed on destruction.
  explicit AudioFixtures(std::vector<std::size_t> trackFrames = {14411, 9973, 17389, 12007});
  ~AudioFixtures();

  const std::filesystem::path& folder() const { return folder_; }
  // Interleaved samples of the whole signal as floats (s16 / 32768).
  const std::vector<float>& signal() const { return signal_; }
  // Frame counts of the tracks, in order.
  const std::vector<std::size_t>& trackFrames() const { return frames_; }
  std::size_t trackStart(std::size_t index) const;
  // Encodes (once) and returns the track files of `format`.
  std::vector<std::filesystem::path> tracks(const Format& format);
  // Runs a shell command; throws when it fails.
  static void run(const std::string& command);

 private:
  std::filesystem::path folder_;
  std::vector<float> signal_;
  std::vector<std::size_t> frames_;
};

// The float samples of a raw capture file.
std::vector<float> readFloats(const std::filesystem::path& file);
// Runs of frames whose channels are not all exactly zero, as [begin, end) frame ranges.
std::vector<std::pair<std::size_t, std::size_t>> soundRuns(const std::vector<float>& samples, int channels);

}  // namespace korvel::player::test
