#pragma once
// How much sound the PulseAudio server (PipeWire's included) holds for the output SDL opens.
//
// SDL's PulseAudio driver asks the server to hold exactly one of SDL's buffers, and renders the
// next buffer as soon as the last is handed over, so the sound made ahead of what is heard is one
// to two buffers, and only the one at the server protects the sound from a server that is late
// to run (on a busy machine the server's threads, not Korvel's, are the ones kept waiting). SDL
// 2.26 has no setting for it. While a request is in scope on a thread, the playback streams that
// thread connects ask the server to hold several of the buffers they would have asked for, so
// that SDL's buffer can be short (a pause, seek or volume change is heard that much sooner) while
// the server still holds enough. A user's own PULSE_LATENCY_MSEC still wins: libpulse applies it
// after this.
namespace korvel::sdl {

class SoundServerQueueRequest {
 public:
  // Streams connected on this thread until destruction ask the server to hold `buffers` times the
  // length they asked for.
  explicit SoundServerQueueRequest(int buffers);
  ~SoundServerQueueRequest();
  SoundServerQueueRequest(const SoundServerQueueRequest&) = delete;
  SoundServerQueueRequest& operator=(const SoundServerQueueRequest&) = delete;

 private:
  int previous_;
};

}  // namespace korvel::sdl
