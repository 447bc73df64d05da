#pragma once
// The bodies of the player commands. Each reads its arguments first (a bad one fails the call
// before anything runs), then follows the player's frame: lock, bookkeeping, unlock before every
// wait. Each throws CommandFailure with its error text.
#include "commands/player/AudioPlayerState.hxx"
#include "commands/player/PlayerAnswers.hxx"
#include "shell/CommandTable.hxx"

namespace korvel::player {

using Command = boost::asio::awaitable<Answer> (*)(AudioPlayerState&, shell::CommandContext&);

struct NamedCommand {
  const char* name;
  Command run;
};

// The playlist commands: load, load_next, set_playlist, add_to_playlist, seek_index,
// get_playlist, get_current_track.
const std::vector<NamedCommand>& playlistCommands();
// The transport, clock, volume and amplification commands.
const std::vector<NamedCommand>& transportCommands();

}  // namespace korvel::player
