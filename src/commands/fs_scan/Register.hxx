#pragma once
// Registers the folder-scan command `scan_filesystem`.
#include "shell/CommandTable.hxx"

namespace korvel::fs_scan {

void registerFsScanCommands(shell::CommandTable& table);

}  // namespace korvel::fs_scan
