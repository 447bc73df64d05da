/*
 * Turns FFmpeg's negative return codes into exceptions that carry the failed stage, the code and a
 * readable text.
 */
#include "wrap/ffmpeg/FfmpegError.hxx"

#include "wrap/ffmpeg/FfmpegLibrary.hxx"

namespace korvel::ffmpeg {

std::string errorText(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  const FfmpegLibrary* lib = nullptr;
  try {
    lib = &ffmpegLibrary();
  } catch (const FfmpegError&) {
    // FFmpeg could not be loaded: the code alone
  }
  // av_strerror comes from the loaded library itself, so without it, or for an unknown code, the
  // text is just the number, such as "error -5".
  if (!lib || lib->av_strerror(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return buffer;
}

FfmpegError::FfmpegError(Stage stage, int code) : FfmpegError(stage, code, errorText(code)) {}

FfmpegError::FfmpegError(Stage stage, int code, std::string detail)
    : std::runtime_error(detail), stage_(stage), code_(code), detail_(std::move(detail)) {}

int check(int rc, FfmpegError::Stage stage) {
  if (rc < 0) throw FfmpegError(stage, rc);
  return rc;
}

}  // namespace korvel::ffmpeg
