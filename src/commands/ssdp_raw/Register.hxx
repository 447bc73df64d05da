#pragma once
// Registers start_ssdp_raw_scan, the UPnP root-device search, as a task command.
#include "shell/CommandTable.hxx"

namespace korvel::ssdp_raw {

void registerSsdpCommands(shell::CommandTable& table);

}  // namespace korvel::ssdp_raw
