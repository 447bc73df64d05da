// How much a playback stream asks the sound server to hold (SoundServerQueue.hxx), seen from the
// server: a stream of its own, connected through libpulse to the private PulseAudio of the tests.
#include "SoundServer.hxx"

#include "wrap/sdl/SoundServerQueue.hxx"

#include <gtest/gtest.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace korvel::player::test {
namespace {

// Runs the loop until `ready` holds or a failure state is reached, bounded by a generous time.
template <typename Ready>
bool iterateUntil(pa_mainloop* loop, Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (auto done = ready()) return *done;
    if (pa_mainloop_prepare(loop, 100'000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
      return false;
  }
  return false;
}

// The target length the server grants a 48 kHz stereo float stream that asks for `tlength` bytes,
// connected on this thread.
std::uint32_t grantedTargetLength(std::uint32_t tlength) {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Korvel test");
  std::uint32_t granted = 0;
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
      iterateUntil(loop, [&]() -> std::optional<bool> {
        auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) return true;
        if (!PA_CONTEXT_IS_GOOD(state)) return false;
        return std::nullopt;
      })) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_stream* stream = pa_stream_new(context, "Korvel test stream", &spec, nullptr);
    const auto any = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr attr{any, tlength, any, any, any};
    if (stream && pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) >= 0 &&
        iterateUntil(loop, [&]() -> std::optional<bool> {
          auto state = pa_stream_get_state(stream);
          if (state == PA_STREAM_READY) return true;
          if (!PA_STREAM_IS_GOOD(state)) return false;
          return std::nullopt;
        }))
      granted = pa_stream_get_buffer_attr(stream)->tlength;
    if (stream) {
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
  }
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return granted;
}

TEST(AudioOutputQueue, AStreamConnectedInARequestAsksForThatManyOfItsBuffers) {
  SoundServer server;
  // A tenth of a second, which the server grants as it is; four of them inside the request, and
  // the stream's own again once the request has ended.
  const std::uint32_t buffer = 4800 * 8;
  EXPECT_EQ(grantedTargetLength(buffer), buffer);
  {
    sdl::SoundServerQueueRequest request(4);
    EXPECT_EQ(grantedTargetLength(buffer), 4 * buffer);
  }
  EXPECT_EQ(grantedTargetLength(buffer), buffer);
}

}  // namespace
}  // namespace korvel::player::test
