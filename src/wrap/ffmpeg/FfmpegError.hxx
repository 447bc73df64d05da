#pragma once
// The one exception type of the FFmpeg wrapper: an AVERROR code with FFmpeg's text for it.
#include <stdexcept>
#include <string>

namespace korvel::ffmpeg {

class FfmpegError : public std::runtime_error {
 public:
  // `stage` names the step that failed, so callers can tell opening from decoding.
  // Load: FFmpeg's libraries could not be loaded (the detail says why).
  enum class Stage { Load, Open, StreamInfo, NoAudioStream, Codec, Read, Decode, Seek, Resample };

  FfmpegError(Stage stage, int code);
  FfmpegError(Stage stage, int code, std::string detail);
  Stage stage() const noexcept { return stage_; }
  int code() const noexcept { return code_; }
  // FFmpeg's own description of the code (av_strerror), or the detail given.
  const std::string& detail() const noexcept { return detail_; }

 private:
  Stage stage_;
  int code_;
  std::string detail_;
};

// FFmpeg's description of an AVERROR code.
std::string errorText(int code);
// Throws FfmpegError(stage, rc) when rc < 0; returns rc otherwise.
int check(int rc, FfmpegError::Stage stage);

}  // namespace korvel::ffmpeg
