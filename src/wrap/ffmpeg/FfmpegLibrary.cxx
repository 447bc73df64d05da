/*
 * Loads FFmpeg's four libraries at run time and fills a table of function pointers from them. The
 * header's function lists declare the table's members and are expanded again here to resolve them,
 * so one new entry in a list does both. Callers reach the shared table through ffmpegLibrary().
 */
#include "wrap/ffmpeg/FfmpegLibrary.hxx"

#include "base/LoadedLibrary.hxx"
#include "wrap/ffmpeg/FfmpegError.hxx"

#include <cerrno>

#if !defined(KORVEL_AVUTIL_SONAME) || !defined(KORVEL_SWRESAMPLE_SONAME) || !defined(KORVEL_AVCODEC_SONAME) || \
    !defined(KORVEL_AVFORMAT_SONAME)
#error "the sonames of FFmpeg's libraries must be defined"
#endif

namespace korvel::ffmpeg {

namespace {

[[noreturn]] void unavailable(const std::string& why) {
  // The detail is passed in because the two-argument constructor would call ffmpegLibrary() again,
  // through errorText(), during the load.
  throw FfmpegError(FfmpegError::Stage::Load, AVERROR(ENOSYS), "FFmpeg is unavailable: " + why);
}

void* open(const std::string& soname) {
  // Each library brings its own dependencies (libavcodec's libavutil is the one opened before
  // it). Never unloaded: FFmpeg keeps process-wide tables and settings.
  std::string error;
  void* handle = base::openLibrary(soname, error);
  if (!handle) unavailable(error);
  return handle;
}

}  // namespace

const FfmpegSonames& ffmpegSonames() {
  // All four members are strings, so the compiler would not notice a wrong order.
  static const FfmpegSonames names{KORVEL_AVUTIL_SONAME, KORVEL_SWRESAMPLE_SONAME, KORVEL_AVCODEC_SONAME,
                                   KORVEL_AVFORMAT_SONAME};
  return names;
}

FfmpegLibrary loadFfmpegLibrary(const FfmpegSonames& sonames) {
  FfmpegLibrary lib;
  void* handle = nullptr;
  std::string soname;
// The macro reads the current handle and soname, so each list must be expanded after its own
// library is opened and before the next one.
#define KORVEL_FFMPEG_RESOLVE(name) base::resolveFunction(lib.name, handle, soname, #name, unavailable);
  handle = open(soname = sonames.avutil);
  KORVEL_AVUTIL_FUNCTIONS(KORVEL_FFMPEG_RESOLVE)
  handle = open(soname = sonames.swresample);
  KORVEL_SWRESAMPLE_FUNCTIONS(KORVEL_FFMPEG_RESOLVE)
  handle = open(soname = sonames.avcodec);
  KORVEL_AVCODEC_FUNCTIONS(KORVEL_FFMPEG_RESOLVE)
  handle = open(soname = sonames.avformat);
  KORVEL_AVFORMAT_FUNCTIONS(KORVEL_FFMPEG_RESOLVE)
#undef KORVEL_FFMPEG_RESOLVE
  return lib;
}

const FfmpegLibrary& ffmpegLibrary() {
  return base::loadOnce<FfmpegError>([] { return loadFfmpegLibrary(ffmpegSonames()); });
}

}  // namespace korvel::ffmpeg
