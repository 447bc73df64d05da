#include "wrap/ffmpeg/FfmpegLibrary.hxx"

#include "wrap/ffmpeg/FfmpegError.hxx"

#include <cerrno>
#include <dlfcn.h>
#include <variant>

#if !defined(KORVEL_AVUTIL_SONAME) || !defined(KORVEL_SWRESAMPLE_SONAME) || !defined(KORVEL_AVCODEC_SONAME) || \
    !defined(KORVEL_AVFORMAT_SONAME)
#error "the sonames of FFmpeg's libraries must be defined"
#endif

namespace korvel::ffmpeg {

namespace {

// dlerror's text is per thread and overwritten by the next failing call: read it at once.
std::string loaderError() {
  const char* text = ::dlerror();
  return text ? text : "unknown error";
}

[[noreturn]] void unavailable(const std::string& why) {
  throw FfmpegError(FfmpegError::Stage::Load, AVERROR(ENOSYS), "FFmpeg is unavailable: " + why);
}

void* open(const std::string& soname) {
  // Each library brings its own dependencies (libavcodec's libavutil is the one opened before
  // it). Never unloaded: FFmpeg keeps process-wide tables and settings.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) unavailable(loaderError());
  return handle;
}

}  // namespace

const FfmpegSonames& ffmpegSonames() {
  static const FfmpegSonames names{KORVEL_AVUTIL_SONAME, KORVEL_SWRESAMPLE_SONAME, KORVEL_AVCODEC_SONAME,
                                   KORVEL_AVFORMAT_SONAME};
  return names;
}

FfmpegLibrary loadFfmpegLibrary(const FfmpegSonames& sonames) {
  FfmpegLibrary lib;
  void* handle = nullptr;
  std::string soname;
#define KORVEL_FFMPEG_RESOLVE(name)                                       \
  ::dlerror();                                                            \
  lib.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (!lib.name) unavailable(soname + " has no " #name ": " + loaderError());
  soname = sonames.avutil;
  handle = open(soname);
  KORVEL_AVUTIL_FUNCTIONS(KORVEL_FFMPEG_RESOLVE)
  soname = sonames.swresample;
  handle = open(soname);
  KORVEL_SWRESAMPLE_FUNCTIONS(KORVEL_FFMPEG_RESOLVE)
  soname = sonames.avcodec;
  handle = open(soname);
  KORVEL_AVCODEC_FUNCTIONS(KORVEL_FFMPEG_RESOLVE)
  soname = sonames.avformat;
  handle = open(soname);
  KORVEL_AVFORMAT_FUNCTIONS(KORVEL_FFMPEG_RESOLVE)
#undef KORVEL_FFMPEG_RESOLVE
  return lib;
}

const FfmpegLibrary& ffmpegLibrary() {
  static const std::variant<FfmpegLibrary, FfmpegError> loaded = []() -> std::variant<FfmpegLibrary, FfmpegError> {
    try {
      return loadFfmpegLibrary(ffmpegSonames());
    } catch (const FfmpegError& e) {
      return e;
    }
  }();
  if (const auto* error = std::get_if<FfmpegError>(&loaded)) throw *error;
  return std::get<FfmpegLibrary>(loaded);
}

}  // namespace korvel::ffmpeg
