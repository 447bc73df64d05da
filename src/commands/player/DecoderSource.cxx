#include "commands/player/DecoderSource.hxx"

#include "wrap/ffmpeg/FfmpegError.hxx"
#include "wrap/ffmpeg/Timestamps.hxx"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace korvel::player {

namespace {
// Corrupt packets are skipped; this many in a row end the track.
constexpr int kMaxConsecutiveErrors = 64;

// How far before a seek target decoding starts, in the stream's time base. A transform codec's
// frame overlaps the one before it: decoded from a cold start, its first frame fades in (AAC's by
// several hundred samples), so decoding starts two frames early and those samples are dropped.
// FFmpeg's MP3 reader lands a little past the position asked for (about 120 samples): started two
// frames early, the decoder reaches the exact sample. Opus states its own pre-roll.
std::int64_t seekPreroll(const AVStream* stream) {
  const AVCodecParameters* codec = stream->codecpar;
  std::int64_t samples = codec->seek_preroll;
  if (codec->codec_id == AV_CODEC_ID_AAC) samples = std::max<std::int64_t>(samples, 2 * 1024);
  if (codec->codec_id == AV_CODEC_ID_MP3) samples = std::max<std::int64_t>(samples, 2 * 1152);
  if (samples <= 0 || codec->sample_rate <= 0) return 0;
  return ffmpeg::samplesToTimestampCeil(samples, codec->sample_rate, stream->time_base);
}
}  // namespace

DecoderSource::DecoderSource(std::unique_ptr<ffmpeg::ByteSource> bytes)
    : input_(std::move(bytes)), decoder_(input_.audioStream()) {
  const AVStream* stream = input_.audioStream();
  firstPts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  // libavcodec trims the Opus padding by itself but leaves Vorbis's and AAC's: the stream is cut
  // at its stated end.
  if (auto length = input_.exactLength()) endPts_ = *length;
  preroll_ = seekPreroll(stream);
  try {
    // From the very start too: a seek to the first audible sample of an AAC stream would pass
    // over the priming packet that the decoder needs before it.
    seekWithPreroll(firstPts_);
    seekable_ = true;
  } catch (const ffmpeg::FfmpegError&) {
    seekable_ = false;
    // FFmpeg's FLAC reader refuses a seek in a file of a single frame and leaves its read
    // position at the end; back at the first byte it finds that frame again.
    try {
      input_.rewind();
    } catch (const ffmpeg::FfmpegError&) {
      // nothing better to do: what is left is played
    }
  }
  if (!decodeFrame()) throw ffmpeg::FfmpegError(ffmpeg::FfmpegError::Stage::Decode, AVERROR_INVALIDDATA);
  if (frame_->best_effort_timestamp != AV_NOPTS_VALUE) firstPts_ = frame_->best_effort_timestamp;
  frameHeld_ = true;
}

std::optional<ClockDuration> DecoderSource::duration() const {
  if (auto nanos = input_.statedDurationNanos()) return ClockDuration::fromNanos(*nanos);
  return std::nullopt;
}

void DecoderSource::connect(int sampleRate, int channels) {
  outRate_ = sampleRate;
  outChannels_ = channels;
  // The resampler is made and the first frame converted here, on the caller's thread, so that the
  // audio thread starts the track by copying: setting a resampler up allocates, and an allocation
  // there can wait on the process's memory lock (held by some other thread that a busy machine
  // keeps from running).
  if (!frameHeld_) return;
  try {
    convertFrame(frame_.get());
    frameHeld_ = false;
  } catch (const std::exception&) {
    // Left to the first read, which ends the track as a failed conversion does there.
    pending_.clear();
    resampler_.reset();
  }
}

bool DecoderSource::decodeFrame() {
  int errors = 0;
  while (true) {
    ffmpeg::AudioDecoder::Result result;
    try {
      result = decoder_.receive(frame_);
    } catch (const ffmpeg::FfmpegError&) {
      if (++errors > kMaxConsecutiveErrors) throw;
      continue;
    }
    switch (result) {
      case ffmpeg::AudioDecoder::Result::Frame:
        if (frame_->nb_samples <= 0) continue;
        if (keepAfterSeek() && keepBeforeEnd()) return true;
        continue;
      case ffmpeg::AudioDecoder::Result::Ended:
        return false;
      case ffmpeg::AudioDecoder::Result::NeedsInput:
        break;
    }
    if (inputEnded_) return false;
    if (!input_.readAudioPacket(packet_)) {
      inputEnded_ = true;
      decoder_.send(nullptr);
      continue;
    }
    int rc = decoder_.send(&packet_);
    if (rc < 0 && rc != AVERROR(EAGAIN) && ++errors > kMaxConsecutiveErrors)
      throw ffmpeg::FfmpegError(ffmpeg::FfmpegError::Stage::Decode, rc);
  }
}

// After a seek, frames before the target are dropped and the one holding it is cut at the
// target sample. False when the whole frame lies before the target.
bool DecoderSource::keepAfterSeek() {
  if (dropUntil_ < 0) return true;
  std::int64_t ts = frame_->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) {
    dropUntil_ = -1;
    return true;
  }
  AVRational tb = input_.audioStream()->time_base;
  std::int64_t start = ffmpeg::timestampToSamples(ts - firstPts_, tb, frame_->sample_rate);
  std::int64_t end = start + frame_->nb_samples;
  if (end <= dropUntil_) return false;
  if (start < dropUntil_) {
    std::int64_t cut = dropUntil_ - start;
    trimOutput_ = static_cast<std::size_t>(ffmpeg::convertSamples(cut, frame_->sample_rate, outRate_));
  }
  dropUntil_ = -1;
  return true;
}

// Cuts the frame at the stated end of the stream. False when it lies wholly behind it.
bool DecoderSource::keepBeforeEnd() {
  std::int64_t ts = frame_->best_effort_timestamp;
  if (endPts_ == AV_NOPTS_VALUE || ts == AV_NOPTS_VALUE) return true;
  AVRational tb = input_.audioStream()->time_base;
  // Timestamps are taken relative to the first frame: a decoder that needs a packet of lead-in
  // stamps its frames later by that much.
  std::int64_t left = ffmpeg::timestampToSamples(endPts_ - (ts - firstPts_), tb, frame_->sample_rate);
  if (left <= 0) return false;
  if (left < frame_->nb_samples) frame_->nb_samples = static_cast<int>(left);
  return true;
}

void DecoderSource::convertFrame(const AVFrame* frame) {
  if (frame && (!resampler_ || frame->sample_rate != resamplerRate_ || frame->format != resamplerFormat_ ||
                frame->ch_layout.nb_channels != resamplerChannels_)) {
    if (resampler_) resampler_->convert(nullptr, pending_);
    resampler_.emplace(frame, outRate_, outChannels_);
    resamplerRate_ = frame->sample_rate;
    resamplerFormat_ = frame->format;
    resamplerChannels_ = frame->ch_layout.nb_channels;
  }
  if (!resampler_) return;
  std::size_t before = pending_.size();
  resampler_->convert(frame, pending_);
  if (trimOutput_ > 0) {
    std::size_t made = (pending_.size() - before) / static_cast<std::size_t>(outChannels_);
    std::size_t cut = std::min(trimOutput_, made);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(before),
                   pending_.begin() + static_cast<std::ptrdiff_t>(before + cut * outChannels_));
    trimOutput_ = 0;
  }
}

std::size_t DecoderSource::read(float* out, std::size_t frames) {
  std::size_t produced = 0;
  const std::size_t channels = static_cast<std::size_t>(outChannels_);
  if (channels == 0) return 0;
  try {
    while (produced < frames) {
      std::size_t available = (pending_.size() - pendingPos_) / channels;
      if (available > 0) {
        std::size_t n = std::min(available, frames - produced);
        std::memcpy(out + produced * channels, pending_.data() + pendingPos_, n * channels * sizeof(float));
        produced += n;
        pendingPos_ += n * channels;
        continue;
      }
      pending_.clear();
      pendingPos_ = 0;
      if (ended_) break;
      if (frameHeld_ || decodeFrame()) {
        frameHeld_ = false;
        convertFrame(frame_.get());
      } else {
        convertFrame(nullptr);  // what the resampler still holds
        ended_ = true;
      }
    }
  } catch (const std::exception&) {
    // A failure in the middle of a track ends it; what was decoded before stays played.
    ended_ = true;
  }
  return produced;
}

// A reader that cannot go before the stream's start (raw ADTS) is asked for the target itself.
void DecoderSource::seekWithPreroll(std::int64_t target) {
  if (preroll_ > 0) {
    try {
      input_.seek(target - preroll_);
      return;
    } catch (const ffmpeg::FfmpegError&) {
    }
  }
  input_.seek(target);
}

void DecoderSource::seek(ClockDuration position) {
  if (!seekable_) throw SeekError("this source cannot seek");
  AVRational tb = input_.audioStream()->time_base;
  std::int64_t nanos = position.toNanos();
  try {
    seekWithPreroll(firstPts_ + ffmpeg::nanosToTimestamp(nanos, tb));
  } catch (const ffmpeg::FfmpegError& e) {
    throw SeekError(e.detail());
  }
  decoder_.flush();
  pending_.clear();
  pendingPos_ = 0;
  frameHeld_ = false;
  inputEnded_ = false;
  ended_ = false;
  resampler_.reset();
  trimOutput_ = 0;
  int rate = decoder_.context()->sample_rate > 0 ? decoder_.context()->sample_rate : 1;
  dropUntil_ = ffmpeg::nanosToSamples(nanos, rate);
  // The new position's first frame is read, decoded and converted here, on the seeking thread, so
  // that the render pass after the seek starts by copying, as it does at the start of a track.
  if (outChannels_ == 0) return;  // not connected yet: the first read does it
  try {
    if (decodeFrame()) {
      convertFrame(frame_.get());
    } else {
      convertFrame(nullptr);
      ended_ = true;
    }
  } catch (const std::exception&) {
    ended_ = true;  // as a failure in read() would: the track ends here
  }
}

}  // namespace korvel::player
