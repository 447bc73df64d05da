#include "wrap/sdl/SoundServerQueue.hxx"

#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <dlfcn.h>

#include <cstdint>

namespace korvel::sdl {

namespace {

// The request in scope on this thread, the innermost one; nullptr: none.
thread_local SoundServerQueueRequest* current = nullptr;

// Far beyond any buffer SDL asks for; a longer product would wrap.
constexpr std::uint32_t kMaxLength = 1u << 28;

using ConnectPlayback = int (*)(pa_stream*, const char*, const pa_buffer_attr*, pa_stream_flags_t, const pa_cvolume*,
                                pa_stream*);
using NewMainloop = pa_mainloop* (*)();

}  // namespace

struct QueueRequestAccess {
  static int buffers(const SoundServerQueueRequest& r) { return r.buffers_; }
  static void connected(SoundServerQueueRequest& r, pa_stream* stream) {
    r.stream_ = stream;
    if (r.loop_ && r.connected_) r.connected_(r.loop_);
  }
  static void made(SoundServerQueueRequest& r, pa_mainloop_api* loop) { r.loop_ = loop; }
};

SoundServerQueueRequest::SoundServerQueueRequest(int buffers) : buffers_(buffers), previous_(current) {
  current = this;
}

SoundServerQueueRequest::~SoundServerQueueRequest() { current = previous_; }

}  // namespace korvel::sdl

// Stands in front of libpulse's own function for everyone in the process, as the server-info
// call does: within a request, the loop made is noted, the one the output's stream is driven by
// (SDL's driver makes a loop of its own for each output it opens). Everything passes as it came.
extern "C" pa_mainloop* pa_mainloop_new() {
  using korvel::sdl::QueueRequestAccess;
  static const auto real = reinterpret_cast<korvel::sdl::NewMainloop>(dlsym(RTLD_NEXT, "pa_mainloop_new"));
  if (!real) return nullptr;
  pa_mainloop* loop = real();
  if (loop && korvel::sdl::current) QueueRequestAccess::made(*korvel::sdl::current, pa_mainloop_get_api(loop));
  return loop;
}

// Stands in front of libpulse's own function for everyone in the process, as the server-info
// call does (SoundServerProbe.cxx). Outside a request everything passes as it came. Within one,
// the stream is noted, keeps its timing up to date (interpolated between the server's answers),
// and its target length (SDL's: one buffer) is multiplied; a length left to the server's default
// stays so.
extern "C" int pa_stream_connect_playback(pa_stream* stream, const char* device, const pa_buffer_attr* attr,
                                          pa_stream_flags_t flags, const pa_cvolume* volume, pa_stream* sync) {
  using korvel::sdl::QueueRequestAccess;
  static const auto real =
      reinterpret_cast<korvel::sdl::ConnectPlayback>(dlsym(RTLD_NEXT, "pa_stream_connect_playback"));
  if (!real) return -PA_ERR_NOTIMPLEMENTED;
  korvel::sdl::SoundServerQueueRequest* request = korvel::sdl::current;
  if (!request) return real(stream, device, attr, flags, volume, sync);
  QueueRequestAccess::connected(*request, stream);
  flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
  const int buffers = QueueRequestAccess::buffers(*request);
  if (buffers <= 1 || !attr || attr->tlength == static_cast<std::uint32_t>(-1) ||
      attr->tlength > korvel::sdl::kMaxLength / static_cast<std::uint32_t>(buffers))
    return real(stream, device, attr, flags, volume, sync);
  pa_buffer_attr asked = *attr;
  asked.tlength = attr->tlength * static_cast<std::uint32_t>(buffers);
  return real(stream, device, &asked, flags, volume, sync);
}
