#pragma once
// The seventeen player commands, registered as task commands under their exact names.
#include "commands/player/AudioPlayerState.hxx"
#include "shell/CommandTable.hxx"

#include <memory>

// Build the state once at start with `std::make_shared<korvel::player::AudioPlayerState>()` (its
// start values: empty playlist, no output, clock stopped at 0, 0 dB, normalized 1.0) and keep it
// for the life of the process.
void registerPlayerCommands(korvel::shell::CommandTable& table,
                            std::shared_ptr<korvel::player::AudioPlayerState> state);
