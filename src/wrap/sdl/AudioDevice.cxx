#include "wrap/sdl/AudioDevice.hxx"

#include <SDL.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace korvel::sdl {

namespace {

constexpr int kDefaultRate = 48000;
constexpr int kDefaultChannels = 2;
constexpr int kBufferFrames = 1024;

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

} // namespace

struct AudioDevice::State {
  Render render;
  Subsystem subsystem;
  SDL_AudioDeviceID id = 0;
  AudioFormat format;

  ~State() {
    if (id != 0) SDL_CloseAudioDevice(id); // waits for the audio thread to end
  }

  static void callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<State*>(user);
    std::size_t frames = static_cast<std::size_t>(length) /
                         (sizeof(float) * static_cast<std::size_t>(self->format.channels));
    self->render(reinterpret_cast<float*>(stream), frames);
  }

  // Opens `name` (nullptr: the default device); false when SDL refuses.
  bool open(const char* name, const SDL_AudioSpec& preferred) {
    SDL_AudioSpec want = preferred;
    want.format = AUDIO_F32SYS;
    want.samples = kBufferFrames;
    want.callback = &State::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    id = SDL_OpenAudioDevice(name, 0, &want, &have,
                             SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (id == 0) return false;
    format = AudioFormat{have.freq, have.channels, have.samples};
    return true;
  }
};

AudioDevice::AudioDevice(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioDevice::~AudioDevice() = default;
AudioDevice::AudioDevice(AudioDevice&&) noexcept = default;
AudioDevice& AudioDevice::operator=(AudioDevice&&) noexcept = default;

AudioDevice AudioDevice::openDefault(Render render) {
  auto state = std::make_unique<State>();
  state->render = std::move(render);
  if (!state->subsystem.acquire()) throw AudioError("Could not find any output device");

  SDL_AudioSpec preferred{};
  preferred.freq = kDefaultRate;
  preferred.channels = kDefaultChannels;
  char* defaultName = nullptr;
  SDL_AudioSpec defaultSpec{};
  if (SDL_GetDefaultAudioInfo(&defaultName, &defaultSpec, 0) == 0) {
    SDL_free(defaultName);
    if (defaultSpec.freq > 0) preferred.freq = defaultSpec.freq;
    if (defaultSpec.channels > 0) preferred.channels = defaultSpec.channels;
  }
  if (state->open(nullptr, preferred)) return AudioDevice(std::move(state));
  // The default device refused: try each listed device in turn, its preferred configuration first
  // and then the plain stereo one.
  int count = SDL_GetNumAudioDevices(0);
  std::string firstFailure =
      count == 0 ? "Could not find any output device" : "Error opening the stream with the OS";
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (!name) continue;
    std::string copy = name;
    SDL_AudioSpec spec{};
    if (SDL_GetAudioDeviceSpec(i, 0, &spec) != 0 || spec.freq <= 0 || spec.channels <= 0) {
      // no configuration of its own: the plain stereo one below
    } else if (state->open(copy.c_str(), spec)) {
      return AudioDevice(std::move(state));
    }
    SDL_AudioSpec stereo{};
    stereo.freq = kDefaultRate;
    stereo.channels = kDefaultChannels;
    if (state->open(copy.c_str(), stereo)) return AudioDevice(std::move(state));
  }
  throw AudioError(firstFailure);
}

const AudioFormat& AudioDevice::format() const noexcept { return state_->format; }

void AudioDevice::start() {
  SDL_PauseAudioDevice(state_->id, 0);
  if (SDL_GetAudioDeviceStatus(state_->id) != SDL_AUDIO_PLAYING)
    throw AudioError("Could not start playing the stream");
}

} // namespace korvel::sdl
