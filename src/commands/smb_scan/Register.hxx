#pragma once
// Registers the SMB commands: check_smb_connectivity, scan_smb_share, register_smb_credentials,
// start_smb_proxy, stop_smb_proxy and read_smb_windows. They share the one SmbState of the process, made once with
// SmbState::create().
#include "commands/smb_scan/SmbState.hxx"
#include "shell/CommandTable.hxx"

#include <memory>

namespace korvel::smb_scan {

void registerSmbCommands(shell::CommandTable& table, std::shared_ptr<SmbState> state);

}  // namespace korvel::smb_scan
