#pragma once
// Asks a running PulseAudio server (PipeWire's included) whether it has a default output.
//
// SDL's PulseAudio driver copies the server's default sink name without looking, when it starts
// and again whenever the server's settings change: a server that has no sink at all (the only
// one was just removed) names none, and the copy of a null name brings the process down. Korvel
// asks the server itself before it opens SDL's audio and leaves it closed until the server has an
// output again; while SDL's audio is open, the server's answer reaches SDL with empty names in
// place of missing ones (SoundServerProbe.cxx).
#include <string>

namespace korvel::sdl {

enum class SoundServerOutput {
  Present,   // the server names a default sink
  Missing,   // the server answers and has no sink: nothing can play
  NoServer,  // no PulseAudio server answers (another driver may serve)
};

// Connects without starting a server, asks, disconnects. Bounded to about two seconds. With
// `serverName`, the server's own name goes there when it answers ("pulseaudio" for PulseAudio
// itself; PipeWire's server names itself otherwise).
SoundServerOutput probeSoundServerOutput(std::string* serverName = nullptr);

// Whether SDL's audio driver choice can fall on PulseAudio: SDL_AUDIODRIVER is unset or names it.
bool sdlMayUsePulseAudio();

}  // namespace korvel::sdl
