#pragma once
// The four commands that run the export server: start_export_server, stop_export_server,
// notify_sync_ready and notify_album_update. Each runs as a task; each throws
// shell::CommandFailure with its error text. None of them waits on the network.
#include "commands/transfer/AppState.hxx"
#include "shell/CommandTable.hxx"

#include <cstdint>
#include <memory>

namespace korvel::transfer {

// Events to the interface: the pairing code in force after a redraw ({"code": "NNNN"}), and a
// lock-out of code attempts that began ({"lockoutSeconds": N}).
inline constexpr std::string_view kCodeRedrawnEvent = "export-code-changed";
inline constexpr std::string_view kAttemptsRefusedEvent = "export-code-attempts-refused";

struct ExportPorts {
  std::uint16_t http = 41235;
  std::uint16_t ssdp = 1900;
};

// Answers a JSON string holding {"code":"NNNN","url":"http://A:41235/download/db?code=NNNN"};
// the port is another one when a different program holds `ports.http`. Removes export files
// that an earlier run left in the export path's folder.
shell::Json startExportServer(shell::CommandContext& context, AppState& state, ExportPorts ports = {});
void stopExportServer(AppState& state);
// Completes the export request `requestId` when it still waits; otherwise removes the file that
// was written for it.
void notifySyncReady(AppState& state, const std::string& requestId);
void notifyAlbumUpdate(AppState& state, bool found);

}  // namespace korvel::transfer
