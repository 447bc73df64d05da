/*
 * Owns one libavcodec context from opening to release, and passes packets in and frames out. The
 * constructor finds the decoder, copies the stream's parameters into a new context and only then
 * opens it. After that the caller alternates send() and receive(), feeding a packet whenever
 * receive() answers NeedsInput. Once draining has reached Ended, flush() must come before any
 * further packet.
 */
#include "wrap/ffmpeg/AudioDecoder.hxx"

#include "wrap/ffmpeg/FfmpegError.hxx"
#include "wrap/ffmpeg/FfmpegLibrary.hxx"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <utility>

namespace korvel::ffmpeg {

AudioDecoder::AudioDecoder(const AVStream* stream) {
  const AVCodec* codec = ffmpegLibrary().avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) throw FfmpegError(FfmpegError::Stage::Codec, AVERROR_DECODER_NOT_FOUND);
  codec_ = ffmpegLibrary().avcodec_alloc_context3(codec);
  if (!codec_) throw FfmpegError(FfmpegError::Stage::Codec, AVERROR(ENOMEM));
  try {
    check(ffmpegLibrary().avcodec_parameters_to_context(codec_, stream->codecpar), FfmpegError::Stage::Codec);
    // Needed for the decoder to move timestamps along with the samples it trims.
    codec_->pkt_timebase = stream->time_base;
    check(ffmpegLibrary().avcodec_open2(codec_, codec, nullptr), FfmpegError::Stage::Codec);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the context is freed
    // here.
    ffmpegLibrary().avcodec_free_context(&codec_);
    throw;
  }
}

AudioDecoder::~AudioDecoder() { ffmpegLibrary().avcodec_free_context(&codec_); }

AudioDecoder::AudioDecoder(AudioDecoder&& o) noexcept : codec_(std::exchange(o.codec_, nullptr)) {}

AudioDecoder& AudioDecoder::operator=(AudioDecoder&& o) noexcept {
  // The swap hands the old context to the other object, whose destructor frees it later;
  // self-assignment changes nothing.
  std::swap(codec_, o.codec_);
  return *this;
}

int AudioDecoder::send(const Packet* packet) {
  return ffmpegLibrary().avcodec_send_packet(codec_, packet ? packet->get() : nullptr);
}

AudioDecoder::Result AudioDecoder::receive(Frame& frame) {
  frame.unref();
  int rc = ffmpegLibrary().avcodec_receive_frame(codec_, frame.get());
  if (rc == 0) return Result::Frame;
  if (rc == AVERROR(EAGAIN)) return Result::NeedsInput;
  if (rc == AVERROR_EOF) return Result::Ended;
  throw FfmpegError(FfmpegError::Stage::Decode, rc);
}

void AudioDecoder::flush() { ffmpegLibrary().avcodec_flush_buffers(codec_); }

}  // namespace korvel::ffmpeg
