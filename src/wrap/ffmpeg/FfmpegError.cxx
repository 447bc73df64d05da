#include "wrap/ffmpeg/FfmpegError.hxx"

extern "C" {
#include <libavutil/error.h>
}

namespace korvel::ffmpeg {

std::string errorText(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return buffer;
}

FfmpegError::FfmpegError(Stage stage, int code)
    : std::runtime_error(errorText(code)), stage_(stage), code_(code), detail_(errorText(code)) {}

int check(int rc, FfmpegError::Stage stage) {
  if (rc < 0) throw FfmpegError(stage, rc);
  return rc;
}

}  // namespace korvel::ffmpeg
