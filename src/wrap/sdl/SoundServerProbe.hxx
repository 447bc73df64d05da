#pragma once
// Asks a running PulseAudio server (PipeWire's included) whether it has a default output.
//
// SDL's PulseAudio driver reads the server's default sink name when it starts and copies it
// without looking: started against a server that has no sink at all (the only one was just
// removed) it reads a null name and the process dies. Korvel asks the server itself first and
// leaves SDL's audio closed until the server has an output again.
namespace korvel::sdl {

enum class SoundServerOutput {
  Present,   // the server names a default sink
  Missing,   // the server answers and has no sink: nothing can play
  NoServer,  // no PulseAudio server answers (another driver may serve)
};

// Connects without starting a server, asks, disconnects. Bounded to about two seconds.
SoundServerOutput probeSoundServerOutput();

// Whether SDL's audio driver choice can fall on PulseAudio: SDL_AUDIODRIVER is unset or names it.
bool sdlMayUsePulseAudio();

}  // namespace korvel::sdl
