#pragma once
// The SMB proxy's router: /health, /smb/:library_id (the library's status record) and
// /smb/:library_id/*path (a file of the library's share, whole or by byte range). Every route
// answers only peers on loopback, link-local and private addresses (403 otherwise).
#include "commands/smb_scan/SmbState.hxx"
#include "net/Router.hxx"
#include "shell/Runtime.hxx"

#include <memory>

namespace korvel::smb_scan {

// What the routes share: further handles to SmbState's two maps, and the runtime whose blocking
// pool carries every SMB call.
struct SmbProxyState {
  std::shared_ptr<AsyncLocked<CredentialsMap>> credentials;
  std::shared_ptr<AsyncLocked<ClientsMap>> clients;
  shell::Runtime* runtime = nullptr;
};

// The file route reads the share in blocks of up to 1 MiB: libsmbclient pipelines the SMB reads
// of one call, while 64 KiB calls cap a stream near 220 MiB/s on loopback. The next block is read
// only once the previous one has been sent, so a stream holds one block at a time.
inline constexpr std::size_t kProxyReadSize = 1 << 20;

std::shared_ptr<net::Router> makeSmbProxyRouter(SmbProxyState state);

} // namespace korvel::smb_scan
