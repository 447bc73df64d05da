#include "wrap/ffmpeg/InputFormat.hxx"

#include "wrap/ffmpeg/FfmpegError.hxx"
#include "wrap/ffmpeg/FfmpegLibrary.hxx"
#include "wrap/ffmpeg/Timestamps.hxx"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/dict.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace korvel::ffmpeg {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
constexpr std::size_t kMaxAllocation = 256u * 1024 * 1024;

int readBytes(void* opaque, std::uint8_t* buffer, int size) {
  int n = static_cast<ByteSource*>(opaque)->read(buffer, size);
  return n == 0 ? AVERROR_EOF : n;
}

std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence) {
  auto* source = static_cast<ByteSource*>(opaque);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return source->size();
    case SEEK_SET:
      return source->seekTo(offset);
    case SEEK_CUR:
      return source->seekTo(source->position() + offset);
    case SEEK_END:
      return source->seekTo(source->size() + offset);
    default:
      return AVERROR(EINVAL);
  }
}

// The demuxers of the ten audio extensions Korvel plays (m4a and aac in MP4 or as ADTS, opus in
// Ogg, wma in ASF). A file that probes as anything else (a playlist, an image sequence, a
// concatenation list) is refused at open.
constexpr const char* kAudioFormats = "wv,mp3,ogg,wav,mov,aac,asf,ape,flac";

// A container may name other resources (a playlist its segments, a reference file its target);
// Korvel reads only the track's own bytes, so every such open fails.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

InputFormat::InputFormat(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
  // FFmpeg's own chatter (probe guesses, damaged frames it skips) stays off standard error; its
  // failures reach the caller as FfmpegError. A damaged header can declare tables of gigabytes:
  // no single allocation of FFmpeg's may exceed kMaxAllocation, so such a file fails to open
  // instead of exhausting memory.
  ffmpegLibrary();  // loaded here by the first track opened; throws FfmpegError (stage Load)
  static std::once_flag setup;
  std::call_once(setup, [] {
    ffmpegLibrary().av_log_set_level(AV_LOG_FATAL);
    ffmpegLibrary().av_max_alloc(kMaxAllocation);
  });
  auto* buffer = static_cast<unsigned char*>(ffmpegLibrary().av_malloc(kIoBufferSize));
  if (!buffer) throw FfmpegError(FfmpegError::Stage::Open, AVERROR(ENOMEM));
  io_ = ffmpegLibrary().avio_alloc_context(buffer, kIoBufferSize, 0, source_.get(), &readBytes, nullptr, &seekBytes);
  if (!io_) {
    ffmpegLibrary().av_free(buffer);
    throw FfmpegError(FfmpegError::Stage::Open, AVERROR(ENOMEM));
  }
  io_->seekable = AVIO_SEEKABLE_NORMAL;
  format_ = ffmpegLibrary().avformat_alloc_context();
  if (!format_) {
    release();
    throw FfmpegError(FfmpegError::Stage::Open, AVERROR(ENOMEM));
  }
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  format_->format_whitelist = ffmpegLibrary().av_strdup(kAudioFormats);
  format_->protocol_whitelist = ffmpegLibrary().av_strdup("none");  // no protocol has this name
  format_->io_open = &refuseNestedOpen;
  if (!format_->format_whitelist || !format_->protocol_whitelist) {
    release();
    throw FfmpegError(FfmpegError::Stage::Open, AVERROR(ENOMEM));
  }
  // On failure avformat_open_input frees the context itself.
  if (int rc = ffmpegLibrary().avformat_open_input(&format_, nullptr, nullptr, nullptr); rc < 0) {
    format_ = nullptr;
    release();
    throw FfmpegError(FfmpegError::Stage::Open, rc);
  }
  try {
    check(ffmpegLibrary().avformat_find_stream_info(format_, nullptr), FfmpegError::Stage::StreamInfo);
    const AVCodec* codec = nullptr;
    int index = ffmpegLibrary().av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index == AVERROR_DECODER_NOT_FOUND) throw FfmpegError(FfmpegError::Stage::Codec, index);
    if (index < 0) throw FfmpegError(FfmpegError::Stage::NoAudioStream, index);
    streamIndex_ = index;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (static_cast<int>(i) != index) format_->streams[i]->discard = AVDISCARD_ALL;
    exactLength_ = findExactLength();
  } catch (...) {
    release();
    throw;
  }
}

InputFormat::~InputFormat() { release(); }

InputFormat::InputFormat(InputFormat&& o) noexcept
    : source_(std::move(o.source_)),
      io_(std::exchange(o.io_, nullptr)),
      format_(std::exchange(o.format_, nullptr)),
      streamIndex_(o.streamIndex_) {}

InputFormat& InputFormat::operator=(InputFormat&& o) noexcept {
  if (this != &o) {
    release();
    source_ = std::move(o.source_);
    io_ = std::exchange(o.io_, nullptr);
    format_ = std::exchange(o.format_, nullptr);
    streamIndex_ = o.streamIndex_;
  }
  return *this;
}

void InputFormat::release() noexcept {
  if (format_) ffmpegLibrary().avformat_close_input(&format_);
  if (io_) {
    ffmpegLibrary().av_freep(&io_->buffer);
    ffmpegLibrary().avio_context_free(&io_);
  }
}

AVStream* InputFormat::audioStream() const noexcept { return format_->streams[streamIndex_]; }

std::optional<std::int64_t> InputFormat::findExactLength() {
  const AVStream* stream = audioStream();
  const char* name = format_->iformat->name;
  if (std::strstr(name, "ogg")) {
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) return stream->duration;
    return std::nullopt;
  }
  if (!std::strstr(name, "mp4")) return std::nullopt;
  // FFmpeg's MP4 reader shifts the timestamps by the edit list's start (the encoder delay: the
  // first packet starts that far before zero, and the decoder drops those samples) and ends the
  // stream at the edit's length. That length is in the movie's time scale, by default
  // milliseconds, so it can fall up to a millisecond short of the last sample. The sample table
  // has the exact end: read without the edit list, the stream's duration is the delay plus every
  // sample.
  const AVIndexEntry* first = ffmpegLibrary().avformat_index_get_entry(const_cast<AVStream*>(stream), 0);
  if (!first || stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) return std::nullopt;
  const std::int64_t delay = first->timestamp < 0 ? -first->timestamp : 0;
  const std::int64_t edited = stream->duration;
  auto whole = unEditedDuration();
  if (!whole) return edited;
  // The edit's length is rounded either way; an edit that ends the track well before its last
  // sample is kept as it stands.
  const std::int64_t millisecond = nanosToTimestamp(1000000, stream->time_base) + 1;
  const std::int64_t samples = *whole - delay;
  return std::abs(samples - edited) <= millisecond ? samples : edited;
}

// The audio stream's duration with the edit list ignored, from a second read of the container's
// headers (no packet is read); the input's position is left where it was.
std::optional<std::int64_t> InputFormat::unEditedDuration() {
  const std::int64_t position = ffmpegLibrary().avio_seek(io_, 0, SEEK_CUR);
  AVFormatContext* raw = ffmpegLibrary().avformat_alloc_context();
  if (!raw) return std::nullopt;
  raw->pb = io_;
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->io_open = &refuseNestedOpen;
  AVDictionary* options = nullptr;
  ffmpegLibrary().av_dict_set(&options, "ignore_editlist", "1", 0);
  std::optional<std::int64_t> duration;
  if (ffmpegLibrary().avio_seek(io_, 0, SEEK_SET) >= 0 &&
      ffmpegLibrary().avformat_open_input(&raw, nullptr, format_->iformat, &options) >= 0) {
    if (static_cast<unsigned>(streamIndex_) < raw->nb_streams) {
      const AVStream* stream = raw->streams[streamIndex_];
      if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 &&
          av_cmp_q(stream->time_base, audioStream()->time_base) == 0)
        duration = stream->duration;
    }
    ffmpegLibrary().avformat_close_input(&raw);
  } else if (raw) {
    ffmpegLibrary().avformat_free_context(raw);  // not opened: avformat_open_input frees it only on its own failure
  }
  ffmpegLibrary().av_dict_free(&options);
  ffmpegLibrary().avio_seek(io_, position, SEEK_SET);
  return duration;
}

std::optional<std::int64_t> InputFormat::statedDurationNanos() const {
  const AVStream* stream = audioStream();
  if (exactLength_) return timestampToNanos(*exactLength_, stream->time_base);
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return timestampToNanos(stream->duration, stream->time_base);
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0 &&
      format_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
    return timestampToNanos(format_->duration, AVRational{1, AV_TIME_BASE});
  return std::nullopt;
}

bool InputFormat::readAudioPacket(Packet& packet) {
  while (true) {
    packet.unref();
    int rc = ffmpegLibrary().av_read_frame(format_, packet.get());
    if (rc == AVERROR_EOF) return false;
    if (rc < 0) {
      // A truncated file ends like a finished one once the reader reports end of input.
      if (ffmpegLibrary().avio_feof(format_->pb)) return false;
      throw FfmpegError(FfmpegError::Stage::Read, rc);
    }
    if (packet->stream_index == streamIndex_) return true;
  }
}

void InputFormat::seek(std::int64_t timestamp) {
  check(ffmpegLibrary().avformat_seek_file(format_, streamIndex_, INT64_MIN, timestamp, timestamp, 0),
        FfmpegError::Stage::Seek);
}

void InputFormat::rewind() {
  check(ffmpegLibrary().avformat_seek_file(format_, streamIndex_, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE),
        FfmpegError::Stage::Seek);
}

}  // namespace korvel::ffmpeg
