#include "wrap/sdl/SoundServerProbe.hxx"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace korvel::sdl {

namespace {

constexpr auto kProbeLimit = std::chrono::seconds(2);

struct Probe {
  bool answered = false;
  bool hasSink = false;
  std::string name;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
  auto* probe = static_cast<Probe*>(user);
  probe->answered = true;
  probe->hasSink = info && info->default_sink_name && info->default_sink_name[0] != '\0';
  if (info && info->server_name) probe->name = info->server_name;
}

struct MainloopFree {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextUnref {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};

// What the caller of pa_context_get_server_info asked to be called with.
struct Caller {
  pa_server_info_cb_t callback;
  void* user;
};

void handOnNamed(pa_context* context, const pa_server_info* info, void* user) {
  auto* caller = static_cast<Caller*>(user);
  if (!caller->callback) return;
  if (!info || (info->default_sink_name && info->default_source_name)) {
    caller->callback(context, info, caller->user);
    return;
  }
  pa_server_info named = *info;
  if (!named.default_sink_name) named.default_sink_name = "";
  if (!named.default_source_name) named.default_source_name = "";
  caller->callback(context, &named, caller->user);
}

void forgetCaller(pa_operation* operation, void* user) {
  if (pa_operation_get_state(operation) != PA_OPERATION_RUNNING) delete static_cast<Caller*>(user);
}

using ServerInfoCall = pa_operation* (*)(pa_context*, pa_server_info_cb_t, void*);

}  // namespace

// Stands in front of libpulse's own function for everyone in the process, SDL's driver among
// them (it is linked against libpulse, so its calls find the program's definition first): the
// answer of a server without a sink reaches the caller with empty default sink and source names
// (a sink's monitor is a source, so both go together), which SDL can copy and compare, instead
// of null ones, which it cannot. Everything else passes as it came.
extern "C" pa_operation* pa_context_get_server_info(pa_context* context, pa_server_info_cb_t callback, void* user) {
  static const auto real = reinterpret_cast<ServerInfoCall>(dlsym(RTLD_NEXT, "pa_context_get_server_info"));
  if (!real) return nullptr;
  auto* caller = new Caller{callback, user};
  pa_operation* operation = real(context, &handOnNamed, caller);
  if (!operation) {
    delete caller;
    return nullptr;
  }
  // The caller's record goes when the operation ends, answered or cancelled (a context that
  // fails cancels what it had running).
  pa_operation_set_state_callback(operation, &forgetCaller, caller);
  return operation;
}

bool sdlMayUsePulseAudio() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (!driver || driver[0] == '\0') return true;
  return std::strstr(driver, "pulse") != nullptr;
}

SoundServerOutput probeSoundServerOutput(std::string* serverName) {
  std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
  if (!loop) return SoundServerOutput::NoServer;
  std::unique_ptr<pa_context, ContextUnref> context(pa_context_new(pa_mainloop_get_api(loop.get()), "Korvel probe"));
  if (!context) return SoundServerOutput::NoServer;
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return SoundServerOutput::NoServer;
  Probe probe;
  pa_operation* asking = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + kProbeLimit;
  while (!probe.answered) {
    pa_context_state_t state = pa_context_get_state(context.get());
    if (!PA_CONTEXT_IS_GOOD(state)) break;
    if (state == PA_CONTEXT_READY && !asking) asking = pa_context_get_server_info(context.get(), &onServerInfo, &probe);
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
        pa_mainloop_dispatch(loop.get()) < 0)
      break;
  }
  if (asking) {
    pa_operation_cancel(asking);
    pa_operation_unref(asking);
  }
  if (!probe.answered) return SoundServerOutput::NoServer;
  if (serverName) *serverName = probe.name;
  return probe.hasSink ? SoundServerOutput::Present : SoundServerOutput::Missing;
}

}  // namespace korvel::sdl
