#include "wrap/sdl/SoundServerQueue.hxx"

#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/stream.h>

#include <dlfcn.h>

#include <cstdint>

namespace korvel::sdl {

namespace {

// How many of their own buffers the streams connected on this thread ask the server to hold; 0:
// as they asked.
thread_local int requestedBuffers = 0;

// Far beyond any buffer SDL asks for; a longer product would wrap.
constexpr std::uint32_t kMaxLength = 1u << 28;

using ConnectPlayback = int (*)(pa_stream*, const char*, const pa_buffer_attr*, pa_stream_flags_t, const pa_cvolume*,
                                pa_stream*);

}  // namespace

SoundServerQueueRequest::SoundServerQueueRequest(int buffers) : previous_(requestedBuffers) {
  requestedBuffers = buffers;
}

SoundServerQueueRequest::~SoundServerQueueRequest() { requestedBuffers = previous_; }

}  // namespace korvel::sdl

// Stands in front of libpulse's own function for everyone in the process, as the server-info
// call does (SoundServerProbe.cxx). Outside a request, or without buffer attributes, everything
// passes as it came. Within one, the target length (SDL's: one buffer) is multiplied; a length
// left to the server's default stays so.
extern "C" int pa_stream_connect_playback(pa_stream* stream, const char* device, const pa_buffer_attr* attr,
                                          pa_stream_flags_t flags, const pa_cvolume* volume, pa_stream* sync) {
  static const auto real =
      reinterpret_cast<korvel::sdl::ConnectPlayback>(dlsym(RTLD_NEXT, "pa_stream_connect_playback"));
  if (!real) return -PA_ERR_NOTIMPLEMENTED;
  const int buffers = korvel::sdl::requestedBuffers;
  if (buffers <= 1 || !attr || attr->tlength == static_cast<std::uint32_t>(-1) ||
      attr->tlength > korvel::sdl::kMaxLength / static_cast<std::uint32_t>(buffers))
    return real(stream, device, attr, flags, volume, sync);
  pa_buffer_attr asked = *attr;
  asked.tlength = attr->tlength * static_cast<std::uint32_t>(buffers);
  return real(stream, device, &asked, flags, volume, sync);
}
