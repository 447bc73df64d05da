#pragma once
// FFmpeg's libraries, loaded on first use. The binary does not link them: libavcodec and
// libavformat bring some forty codec, protocol and image libraries with them, which would
// otherwise be mapped, relocated and partly resident in every Korvel process from the start,
// though nothing is decoded until a track plays. The first decode loads them by their sonames
// (taken from the installed libraries when Korvel is configured) and resolves the functions
// Korvel calls; their types come from the installed headers.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <array>
#include <string>

namespace korvel::ffmpeg {

#define KORVEL_AVUTIL_FUNCTIONS(X) \
  X(av_channel_layout_copy)        \
  X(av_channel_layout_default)     \
  X(av_channel_layout_uninit)      \
  X(av_dict_free)                  \
  X(av_dict_set)                   \
  X(av_frame_alloc)                \
  X(av_frame_free)                 \
  X(av_frame_unref)                \
  X(av_free)                       \
  X(av_freep)                      \
  X(av_log_set_level)              \
  X(av_malloc)                     \
  X(av_max_alloc)                  \
  X(av_rescale)                    \
  X(av_rescale_q)                  \
  X(av_rescale_q_rnd)              \
  X(av_rescale_rnd)                \
  X(av_strdup)                     \
  X(av_strerror)

#define KORVEL_SWRESAMPLE_FUNCTIONS(X) \
  X(swr_alloc_set_opts2)               \
  X(swr_convert)                       \
  X(swr_free)                          \
  X(swr_get_delay)                     \
  X(swr_init)

#define KORVEL_AVCODEC_FUNCTIONS(X) \
  X(av_packet_alloc)                \
  X(av_packet_free)                 \
  X(av_packet_unref)                \
  X(avcodec_alloc_context3)         \
  X(avcodec_find_decoder)           \
  X(avcodec_flush_buffers)          \
  X(avcodec_free_context)           \
  X(avcodec_open2)                  \
  X(avcodec_parameters_to_context)  \
  X(avcodec_receive_frame)          \
  X(avcodec_send_packet)

#define KORVEL_AVFORMAT_FUNCTIONS(X) \
  X(av_find_best_stream)             \
  X(av_read_frame)                   \
  X(avformat_alloc_context)          \
  X(avformat_close_input)            \
  X(avformat_find_stream_info)       \
  X(avformat_free_context)           \
  X(avformat_index_get_entry)        \
  X(avformat_open_input)             \
  X(avformat_seek_file)              \
  X(avio_alloc_context)              \
  X(avio_context_free)               \
  X(avio_feof)                       \
  X(avio_seek)

// The functions of FFmpeg that Korvel calls, resolved from the loaded libraries.
struct FfmpegLibrary {
#define KORVEL_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
  KORVEL_AVUTIL_FUNCTIONS(KORVEL_FFMPEG_MEMBER)
  KORVEL_SWRESAMPLE_FUNCTIONS(KORVEL_FFMPEG_MEMBER)
  KORVEL_AVCODEC_FUNCTIONS(KORVEL_FFMPEG_MEMBER)
  KORVEL_AVFORMAT_FUNCTIONS(KORVEL_FFMPEG_MEMBER)
#undef KORVEL_FFMPEG_MEMBER
};

// The sonames the build found, in load order: libavutil, libswresample, libavcodec, libavformat.
struct FfmpegSonames {
  std::string avutil, swresample, avcodec, avformat;
};
const FfmpegSonames& ffmpegSonames();

// Loads the libraries named in `sonames` and resolves every function of FfmpegLibrary from them.
// Throws FfmpegError (stage Load, its detail "FFmpeg is unavailable: " and the loader's reason)
// when one cannot be loaded or lacks a function. The libraries stay loaded for the life of the
// process.
FfmpegLibrary loadFfmpegLibrary(const FfmpegSonames& sonames);

// FFmpeg's functions, loaded on the first call (thread-safe) from ffmpegSonames(). A failed load
// is kept and thrown again, as the same FfmpegError, on every later call.
const FfmpegLibrary& ffmpegLibrary();

}  // namespace korvel::ffmpeg
