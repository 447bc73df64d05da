#pragma once
// Registers start_export_server, stop_export_server, notify_sync_ready and notify_album_update
// as task commands on the given AppState.
#include "commands/transfer/AppState.hxx"
#include "shell/CommandTable.hxx"

#include <memory>

namespace korvel::transfer {

void registerTransferCommands(shell::CommandTable& table, std::shared_ptr<AppState> state);

}  // namespace korvel::transfer
