/*
 * Allocates every lock-guarded slot and the peer list up front, so that handles to them can be
 * shared at once; the secret and its file path stay empty.
 */
#include "commands/smb_scan/SmbState.hxx"

namespace korvel::smb_scan {

std::shared_ptr<SmbState> SmbState::create() {
  auto state = std::make_shared<SmbState>();
  state->credentials = std::make_shared<AsyncLocked<CredentialsMap>>();
  state->clients = std::make_shared<AsyncLocked<ClientsMap>>();
  state->readers = std::make_shared<AsyncLocked<ReadersMap>>();
  state->proxyTask = std::make_shared<AsyncLocked<std::shared_ptr<ProxyTask>>>();
  state->trustedPeers = std::make_shared<TrustedPeers>();
  return state;
}

}  // namespace korvel::smb_scan
