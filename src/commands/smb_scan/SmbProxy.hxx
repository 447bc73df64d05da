#pragma once
// The SMB proxy's commands: start_smb_proxy binds the proxy on all IPv4 interfaces at the port
// SMB_PROXY_PORT (default 41236; another one when a different program holds the default) and
// answers its base URL with this computer's local-network address and the port it took; stop_smb_proxy stops it.
// Registered by registerSmbCommands.
#include "commands/smb_scan/SmbState.hxx"
#include "shell/CommandTable.hxx"

#include <memory>
#include <string>

namespace korvel::smb_scan {

// SMB_PROXY_PORT when it is set and valid UTF-8, else "41236".
std::string proxyPortText();

void registerSmbProxyCommands(shell::CommandTable& table, std::shared_ptr<SmbState> state);

}  // namespace korvel::smb_scan
