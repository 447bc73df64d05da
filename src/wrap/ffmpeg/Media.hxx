/*
 * Each wrapper allocates its FFmpeg struct on construction and frees it on destruction, through
 * the functions ffmpegLibrary() gives. In between, unref() drops the data the struct refers to but
 * keeps the struct itself, so one object can be filled again and again.
 */
#pragma once
// Move-only owners of FFmpeg's packet and frame. Allocation failure throws std::bad_alloc.
#include "wrap/ffmpeg/FfmpegLibrary.hxx"

#include <new>
#include <utility>

namespace korvel::ffmpeg {

class Packet {
 public:
  Packet() : p_(ffmpegLibrary().av_packet_alloc()) {
    if (!p_) throw std::bad_alloc();
  }
  ~Packet() { ffmpegLibrary().av_packet_free(&p_); }
  // The source is left holding null: it may still be destroyed or assigned to, but no longer
  // dereferenced or unreferenced.
  Packet(Packet&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // The packet held until now goes to `o`, whose destructor frees it; moving an object to itself
  // changes nothing.
  Packet& operator=(Packet&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  AVPacket* get() const noexcept { return p_; }
  AVPacket* operator->() const noexcept { return p_; }
  void unref() noexcept { ffmpegLibrary().av_packet_unref(p_); }

 private:
  AVPacket* p_;
};

class Frame {
 public:
  Frame() : f_(ffmpegLibrary().av_frame_alloc()) {
    if (!f_) throw std::bad_alloc();
  }
  ~Frame() { ffmpegLibrary().av_frame_free(&f_); }
  Frame(Frame&& o) noexcept : f_(std::exchange(o.f_, nullptr)) {}
  Frame& operator=(Frame&& o) noexcept {
    std::swap(f_, o.f_);
    return *this;
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  AVFrame* get() const noexcept { return f_; }
  AVFrame* operator->() const noexcept { return f_; }
  void unref() noexcept { ffmpegLibrary().av_frame_unref(f_); }

 private:
  AVFrame* f_;
};

}  // namespace korvel::ffmpeg
