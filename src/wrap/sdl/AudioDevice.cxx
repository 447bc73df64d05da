#include "wrap/sdl/AudioDevice.hxx"

#include "wrap/sdl/SoundServerProbe.hxx"
#include "wrap/sdl/SoundServerQueue.hxx"
#include "wrap/sdl/SoundServerStream.hxx"

#include <SDL.h>
#include <pthread.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace korvel::sdl {

namespace {

constexpr int kDefaultRate = 48000;
constexpr int kDefaultChannels = 2;

// The output buffer, a power of two as SDL wants it. SDL renders the next buffer as soon as the
// last is handed to the driver, and a pause, seek or volume change reaches the render function at
// the next buffer.
//
// On PulseAudio (PipeWire's included) SDL's own buffer is short, the power of two nearest rate /
// 100 (512 frames at 44.1 or 48 kHz), and the server is asked to hold kServerBuffers of them,
// about 170 ms (SoundServerQueue.hxx), as much as it held of the one long buffer SDL used to be
// given. On a loaded machine it is the server that runs late (its threads wait to run; the audio
// thread, real-time and done in microseconds, does not), and only what the server holds covers
// that: a buffer waiting in SDL covers nothing and only delays. bench/player, stress-ng --cpu 16,
// mpv (100 ms at the server) in the same runs, dropouts a minute: one buffer of 2,048 frames 14
// to 32, mpv 0 to 10; 512 frames with 64 ms at the server 6 to 24, mpv 0 to 24; with 85 ms 2 and
// 36, mpv 20 and 4; one buffer of 8,192 frames 2, mpv 10; 512 with 170 ms 0, mpv 8, while a
// pause, seek or volume change is heard after about 160 ms instead of 180 to 340. On PulseAudio
// itself what the server holds unheard is rewritten with the change (rewrite() below): heard
// after 19 to 43 ms (median 27 to 34) beside mpv's cork and flush in the same runs at 0 to 11,
// with the same 170 ms held against dropouts. The server asks for more a few buffers at a time,
// so the next render pass can be 20 ms or more away (55 ms seen at 16 CPU hogs): a change wakes
// the audio thread to rewrite at once (AudioDevice::wake).
//
// Elsewhere (ALSA, the disk and dummy drivers) the buffer is the whole of it: the power of two
// nearest rate / 5, 8,192 frames at 44.1 or 48 kHz, about 170 ms; a device that proposes a
// longer buffer gets its own.
constexpr int kServerBuffers = 16;

// What a rewrite leaves in front of what is heard beyond what the server's sink has taken (which
// it may not give back), in frames: the time the rewritten frames take to reach the server,
// which may be late to run.
constexpr std::size_t kRewriteMargin = 256;

// How many of the stream's last timings the sink's share is taken from: the server's answers,
// which come every second or so, are late now and then on a busy machine, and each counts that
// much longer for a while, not for good.
constexpr std::size_t kSinkTimings = 8;

int powerOfTwoNear(int frames) {
  int n = 256;
  while (n * 3 < frames * 2) n *= 2;  // the nearest power of two from 256 up
  return n;
}

int bufferFramesFor(int sampleRate, int proposed, bool pulse) {
  if (pulse) return powerOfTwoNear(sampleRate / 100);
  int frames = powerOfTwoNear(sampleRate / 5);
  return std::clamp(proposed, frames, 4 * frames);
}

// Moves the calling audio thread to real-time round-robin scheduling at a low priority, so that a
// busy machine cannot keep it from the device, where the user may (a real-time limit or the
// capability). Elsewhere it keeps what SDL gave it (a raised priority where allowed). Children do
// not inherit it.
void raiseAudioThread() {
  sched_param param{};
  param.sched_priority = std::max(1, sched_get_priority_min(SCHED_RR));
  pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param);
}

// Whether a wake (AudioDevice::wake) may rewrite from inside the stream's loop: SDL's PulseAudio
// driver as it is in 2.26, which drives each output's stream from a loop of its own, run only by
// its audio thread, and hands each buffer rendered to the stream from that buffer, in pieces, with
// the loop run in between.
bool wakeKnownSafe() {
  SDL_version linked{};
  SDL_GetVersion(&linked);
  return linked.major == 2 && linked.minor == 26;
}

// One reference to SDL's audio subsystem.
class Subsystem {
 public:
  // False when SDL has no audio driver that starts.
  bool acquire() {
    held_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return held_;
  }
  Subsystem() = default;
  Subsystem(const Subsystem&) = delete;
  Subsystem& operator=(const Subsystem&) = delete;
  ~Subsystem() {
    if (held_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

 private:
  bool held_ = false;
};

}  // namespace

struct AudioDevice::State {
  Render render;
  Rewind rewind;
  // The server's stream, where its frames can be rewritten; does nothing elsewhere.
  SoundServerStream stream{nullptr, 0, 0};
  std::vector<float> rewritten;  // room for what a rewrite takes back
  // What the server's sink was seen to hold in its last few timings; audio thread only.
  std::array<std::size_t, kSinkTimings> sinkFrames{};
  std::uint64_t sinkTakenAt = 0;  // the timing last noted there
  std::size_t nextSinkTiming = 0;
  // Written to wake the audio thread for a rewrite (wake()); -1 where nothing listens to it.
  int wakeFd = -1;
  bool listening = false;    // the stream's loop watches wakeFd
  bool timingAsked = false;  // fresh timing is on its way; audio thread only
  std::atomic<bool> started{false};
  // Set by start(): all the stream holds is the silence SDL wrote while the device was paused.
  std::atomic<bool> silentSoFar{false};
  // The buffer of the last render pass, which SDL hands to the stream after it (audio thread
  // only): its frames, and the stream's count of frames written once all of it is.
  float* buffer = nullptr;
  std::size_t bufferFrames = 0;
  std::uint64_t bufferEnd = 0;
  Subsystem subsystem;
  std::atomic<SDL_AudioDeviceID> id{0};
  AudioFormat format;
  bool pulse = false;        // SDL's driver is its PulseAudio one
  bool prioritised = false;  // touched by the audio thread only
  // When the audio thread first found the device gone (steady-clock nanoseconds; 0: not yet).
  std::atomic<std::int64_t> lostAt{0};

  ~State() {
    if (id != 0) SDL_CloseAudioDevice(id);  // waits for the audio thread to end
    if (wakeFd >= 0) close(wakeFd);
  }

  // On the audio thread, from the stream's loop, which SDL runs while it waits for the server to
  // take more: a change was made (wake()), to be heard without waiting for the next render pass.
  // SDL hands its buffer over in the pieces the server asks for and runs the loop in between, so
  // the end of the last buffer rendered may not have reached the stream yet: that end, still in
  // SDL's buffer, is rewritten there.
  static void woken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* user) {
    eventfd_t ignored = 0;
    eventfd_read(fd, &ignored);
    auto* self = static_cast<State*>(user);
    if (!self->started.load(std::memory_order_acquire) ||
        SDL_GetAudioDeviceStatus(self->id.load()) != SDL_AUDIO_PLAYING)
      return;
    // Otherwise the next render pass carries the change out, as it would without a wake.
    std::optional<std::size_t> pending = self->pendingFrames();
    if (pending && !self->rewrite(*pending, true)) self->askTiming();
  }

  // The frames of the last buffer rendered that SDL has not handed to the stream yet; none when
  // that is not known.
  std::optional<std::size_t> pendingFrames() const noexcept {
    std::optional<std::uint64_t> written = stream.framesWritten();
    if (!buffer || !written || *written > bufferEnd || bufferEnd - *written > bufferFrames) return std::nullopt;
    return static_cast<std::size_t>(bufferEnd - *written);
  }

  // The stream's timing could not be used (none yet, or an underrun since): asks the server for
  // fresh timing, and rewrites once it comes.
  void askTiming() {
    pa_stream* s = stream.stream();
    if (timingAsked || !s || pa_stream_get_state(s) != PA_STREAM_READY) return;
    pa_operation* asked = pa_stream_update_timing_info(s, &State::timed, this);
    if (!asked) return;
    timingAsked = true;
    pa_operation_unref(asked);
  }

  static void timed(pa_stream*, int success, void* user) {
    auto* self = static_cast<State*>(user);
    self->timingAsked = false;
    if (!success || SDL_GetAudioDeviceStatus(self->id.load()) != SDL_AUDIO_PLAYING) return;
    if (std::optional<std::size_t> pending = self->pendingFrames()) self->rewrite(*pending, true);
  }

  static void callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<State*>(user);
    if (!self->prioritised) {
      self->prioritised = true;
      raiseAudioThread();
    }
    // SDL goes on calling a device it has lost, at the device's pace, and throws away what it
    // gets: the render function is not asked for sound that nobody would hear.
    if (SDL_GetAudioDeviceStatus(self->id.load()) == SDL_AUDIO_STOPPED) {
      std::memset(stream, 0, static_cast<std::size_t>(length));
      std::int64_t none = 0;
      self->lostAt.compare_exchange_strong(
          none, std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1));
      return;
    }
    std::size_t frames =
        static_cast<std::size_t>(length) / (sizeof(float) * static_cast<std::size_t>(self->format.channels));
    self->rewrite(0, false, self->silentSoFar.exchange(false));
    self->render(reinterpret_cast<float*>(stream), frames);
    if (self->listening) {
      std::optional<std::uint64_t> written = self->stream.framesWritten();
      self->buffer = written ? reinterpret_cast<float*>(stream) : nullptr;
      self->bufferFrames = frames;
      self->bufferEnd = written.value_or(0) + frames;
    }
  }

  // On the audio thread: lets the owner take back what the server holds and has not played, and
  // writes what it renders in its place; the last `pending` frames of the last buffer rendered
  // have not reached the stream yet and are rewritten in that buffer. False when the stream's
  // timing could not be used.
  // With `silent`, what the stream holds is silence SDL wrote before the first render pass: the
  // render function's first frames are written in its place, from where the server reads next
  // (writeAtRead()), without asking.
  bool rewrite(std::size_t pending, bool betweenPasses, bool silent = false) {
    if (!rewind || rewritten.empty()) return true;
    std::optional<SoundServerStream::Unheard> unheard = stream.unheard();
    if (!unheard) return false;
    // The stream's timing is a snapshot, perhaps a second old: what the sink takes at a time is
    // the most it has been seen to hold lately.
    if (unheard->takenAt != sinkTakenAt) {
      sinkTakenAt = unheard->takenAt;
      sinkFrames[nextSinkTiming] = unheard->sinkFrames;
      nextSinkTiming = (nextSinkTiming + 1) % sinkFrames.size();
    }
    if (silent) {
      // What the stream holds beyond its sink's share. Written relative to the timing's snapshot,
      // the start of the sound would be lost wherever the sink had read further by the time the
      // server took the write in (one timing alone may catch the sink just before it takes its
      // next block): the first 200 to 240 frames of an album in one start in two, through the
      // pipe sink the tests capture from. Placed from the server's read position, nothing is.
      const std::size_t queued = unheard->frames > unheard->sinkFrames ? unheard->frames - unheard->sinkFrames : 0;
      const std::size_t frames = std::min(queued, rewritten.size() / static_cast<std::size_t>(format.channels));
      if (frames == 0) return true;
      render(rewritten.data(), frames);
      stream.writeAtRead(rewritten.data(), frames);
      return true;
    }
    const std::size_t held = std::max(*std::max_element(sinkFrames.begin(), sinkFrames.end()), unheard->sinkFrames);
    std::size_t margin = held + kRewriteMargin * static_cast<std::size_t>(format.sampleRate) / 48000;
    // A render pass follows the server's asking for more, just after its sink took what it
    // plays next; between passes the sink may be about to take more: one buffer more is left.
    if (betweenPasses) margin += static_cast<std::size_t>(format.bufferFrames);
    const std::size_t unsounded = unheard->frames + pending;
    const std::size_t channels = static_cast<std::size_t>(format.channels);
    const std::size_t room = rewritten.size() / channels;
    AudioDevice::RewindOffer offer;
    offer.unheard = unsounded;
    offer.frames = unsounded > margin ? std::min(unsounded - margin, room) : 0;
    // From where the server reads next: behind what its sink has taken, all the rest is replaced.
    offer.atRead = std::min(unsounded > unheard->sinkFrames ? unsounded - unheard->sinkFrames : 0, room);
    offer.silentAtLeast = unsounded;
    if (offer.frames == 0 && offer.atRead == 0) return true;
    AudioDevice::Rewound taken = rewind(offer);
    const std::size_t frames = std::min(taken.frames, taken.atRead ? offer.atRead : offer.frames);
    if (frames == 0) return true;
    render(rewritten.data(), frames);
    const std::size_t inBuffer = std::min(frames, pending);
    if (frames > inBuffer) {
      if (taken.atRead)
        stream.writeAtRead(rewritten.data(), frames - inBuffer);
      else
        stream.rewriteEnd(rewritten.data(), frames - inBuffer);
    }
    if (inBuffer > 0)
      std::copy_n(rewritten.data() + (frames - inBuffer) * channels, inBuffer * channels,
                  buffer + (bufferFrames - inBuffer) * channels);
    return true;
  }

  // Opens `name` (nullptr: the default device); false when SDL refuses. With `exact`, SDL converts
  // to the device's own rate and channel count instead of changing the format asked for.
  bool open(const char* name, const SDL_AudioSpec& preferred, bool exact) {
    SDL_AudioSpec want = preferred;
    want.format = AUDIO_F32SYS;
    want.samples = static_cast<Uint16>(bufferFramesFor(preferred.freq, preferred.samples, pulse));
    want.callback = &State::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    {
      std::optional<SoundServerQueueRequest> queue;
      if (pulse) queue.emplace(kServerBuffers);
      if (queue && rewind && wakeKnownSafe()) {
        if (wakeFd < 0) wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Added as the stream connects, before SDL's audio thread runs the loop; the loop goes
        // with the stream when SDL closes it.
        listening = false;
        if (wakeFd >= 0)
          queue->onConnect([this](pa_mainloop_api* loop) {
            listening = loop->io_new(loop, wakeFd, PA_IO_EVENT_INPUT, &State::woken, this) != nullptr;
            timingAsked = false;  // a request of the last stream went with it
          });
      }
      id = SDL_OpenAudioDevice(name, 0, &want, &have,
                               exact ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
      if (id.load() != 0 && queue) {
        // Frames rendered are frames written only when SDL converts nothing and hands over each
        // buffer as rendered.
        SoundServerStream connected(queue->stream(), have.freq, have.channels);
        if (rewind && have.samples == want.samples && have.format == AUDIO_F32SYS && connected.playsAsWritten()) {
          stream = connected;
          rewritten.assign(static_cast<std::size_t>(4 * kServerBuffers * have.samples * have.channels), 0.0f);
        } else {
          listening = false;
        }
      }
    }
    if (id.load() == 0) return false;
    format = AudioFormat{have.freq, have.channels, have.samples, have.samples * (pulse ? kServerBuffers : 1)};
    return true;
  }
};

AudioDevice::AudioDevice(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioDevice::~AudioDevice() = default;
AudioDevice::AudioDevice(AudioDevice&&) noexcept = default;
AudioDevice& AudioDevice::operator=(AudioDevice&&) noexcept = default;

AudioDevice AudioDevice::openDefault(Render render, const AudioFormat* keep, Rewind rewind) {
  auto state = std::make_unique<State>();
  state->render = std::move(render);
  state->rewind = std::move(rewind);
  // A sound server without any output would bring SDL's PulseAudio driver down with the process
  // (see SoundServerProbe.hxx): SDL's audio stays closed until the server has one again.
  std::string serverName;
  if (sdlMayUsePulseAudio() && probeSoundServerOutput(&serverName) == SoundServerOutput::Missing)
    throw AudioError("Could not find any output device");
  // What the server holds is rewritten only on PulseAudio itself, where that has been tried; on
  // other servers that speak its protocol, a pause, seek or volume change waits behind it.
  if (serverName != "pulseaudio") state->rewind = nullptr;
  if (!state->subsystem.acquire()) throw AudioError("Could not find any output device");
  const char* driver = SDL_GetCurrentAudioDriver();
  state->pulse = driver && std::strcmp(driver, "pulseaudio") == 0;

  SDL_AudioSpec preferred{};
  preferred.freq = kDefaultRate;
  preferred.channels = kDefaultChannels;
  char* defaultName = nullptr;
  SDL_AudioSpec defaultSpec{};
  if (SDL_GetDefaultAudioInfo(&defaultName, &defaultSpec, 0) == 0) {
    SDL_free(defaultName);
    if (defaultSpec.freq > 0) preferred.freq = defaultSpec.freq;
    if (defaultSpec.channels > 0) preferred.channels = defaultSpec.channels;
    preferred.samples = defaultSpec.samples;
  }
  const bool exact = keep != nullptr;
  if (exact) {
    preferred.freq = keep->sampleRate;
    preferred.channels = static_cast<Uint8>(keep->channels);
  }
  if (state->open(nullptr, preferred, exact)) return AudioDevice(std::move(state));
  // The default device refused: try each listed device in turn, its preferred configuration first
  // and then the plain stereo one.
  int count = SDL_GetNumAudioDevices(0);
  std::string firstFailure = count == 0 ? "Could not find any output device" : "Error opening the stream with the OS";
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (!name) continue;
    std::string copy = name;
    SDL_AudioSpec spec{};
    if (exact) {
      if (state->open(copy.c_str(), preferred, true)) return AudioDevice(std::move(state));
      continue;
    }
    if (SDL_GetAudioDeviceSpec(i, 0, &spec) != 0 || spec.freq <= 0 || spec.channels <= 0) {
      // no configuration of its own: the plain stereo one below
    } else if (state->open(copy.c_str(), spec, false)) {
      return AudioDevice(std::move(state));
    }
    SDL_AudioSpec stereo{};
    stereo.freq = kDefaultRate;
    stereo.channels = kDefaultChannels;
    if (state->open(copy.c_str(), stereo, false)) return AudioDevice(std::move(state));
  }
  throw AudioError(firstFailure);
}

const AudioFormat& AudioDevice::format() const noexcept { return state_->format; }

void AudioDevice::wake() noexcept {
  if (state_ && state_->listening) eventfd_write(state_->wakeFd, 1);
}

bool AudioDevice::lost() const noexcept {
  // SDL marks a device it has lost (removed, or its sound server gone) as stopped for good.
  return SDL_GetAudioDeviceStatus(state_->id.load()) == SDL_AUDIO_STOPPED;
}

std::optional<std::chrono::steady_clock::time_point> AudioDevice::lostAt() const noexcept {
  std::int64_t nanos = state_->lostAt.load();
  if (nanos == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(nanos)));
}

void AudioDevice::start() {
  state_->silentSoFar.store(true);
  state_->started.store(true, std::memory_order_release);
  SDL_PauseAudioDevice(state_->id.load(), 0);
  if (SDL_GetAudioDeviceStatus(state_->id.load()) != SDL_AUDIO_PLAYING)
    throw AudioError("Could not start playing the stream");
}

}  // namespace korvel::sdl
