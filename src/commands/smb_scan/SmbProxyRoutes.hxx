#pragma once
// The SMB proxy's router: /:secret/health, /:secret/smb/:library_id (whether the library is
// registered) and /:secret/smb/:library_id/*path (an audio file of the library's share, whole
// or by byte range). Every route first checks that the Host header names this computer and that
// the address carries the proxy's secret (403 otherwise), before any SMB call; the peers
// themselves are checked at accept (smbProxyPeerFilter).
#include "commands/smb_scan/ProxySecret.hxx"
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
  std::shared_ptr<const ProxySecret> secret;
  std::shared_ptr<TrustedPeers> trusted;  // told of every peer that passes the check; may be null
};

// The file route reads the share in blocks of up to 1 MiB: libsmbclient pipelines the SMB reads
// of one call, while 64 KiB calls cap a stream near 220 MiB/s on loopback. The next block is read
// only once the previous one has been sent, so a stream holds one block at a time.
inline constexpr std::size_t kProxyReadSize = 1 << 20;

std::shared_ptr<net::Router> makeSmbProxyRouter(SmbProxyState state);

// Loopback, link-local and private-network peers only.
bool smbProxyPeerFilter(const boost::asio::ip::address& peer);

}  // namespace korvel::smb_scan
