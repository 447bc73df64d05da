#pragma once
// How much sound the PulseAudio server (PipeWire's included) holds for the output SDL opens, and
// which of the server's streams is that output's.
//
// SDL's PulseAudio driver asks the server to hold exactly one of SDL's buffers, and renders the
// next buffer as soon as the last is handed over, so the sound made ahead of what is heard is one
// to two buffers, and only the one at the server protects the sound from a server that is late
// to run (on a busy machine the server's threads, not Korvel's, are the ones kept waiting). SDL
// 2.26 has no setting for it. While a request is in scope on a thread, the playback streams that
// thread connects ask the server to hold several of the buffers they would have asked for, so
// that SDL's buffer can be short (a pause, seek or volume change is heard that much sooner) while
// the server still holds enough. A user's own PULSE_LATENCY_MSEC still wins: libpulse applies it
// after this. Such a stream also keeps its timing up to date by itself, so that what it holds
// unheard can be read without asking the server (SoundServerStream.hxx).
#include <functional>

struct pa_mainloop_api;
struct pa_stream;

namespace korvel::sdl {

class SoundServerQueueRequest {
 public:
  // Streams connected on this thread until destruction ask the server to hold `buffers` times the
  // length they asked for.
  explicit SoundServerQueueRequest(int buffers);
  ~SoundServerQueueRequest();
  SoundServerQueueRequest(const SoundServerQueueRequest&) = delete;
  SoundServerQueueRequest& operator=(const SoundServerQueueRequest&) = delete;

  // The last playback stream connected on this thread within the request, or nullptr. Owned by
  // whoever connected it (SDL): valid until that closes it.
  pa_stream* stream() const noexcept { return stream_; }

  // Called as a playback stream connects within the request, with the main loop that drives it
  // when that loop was made on this thread within the request, before anything else runs it.
  // Whatever is added to the loop then is dispatched by the thread that runs it, as the stream's
  // own callbacks are.
  void onConnect(std::function<void(pa_mainloop_api*)> connected) { connected_ = std::move(connected); }

 private:
  friend struct QueueRequestAccess;
  int buffers_;
  SoundServerQueueRequest* previous_;
  pa_stream* stream_ = nullptr;
  pa_mainloop_api* loop_ = nullptr;
  std::function<void(pa_mainloop_api*)> connected_;
};

}  // namespace korvel::sdl
