#pragma once
// The SMB memory of the running process: the credentials registered for each SMB library, the
// connected SMB client that the proxy keeps for each library, the reader processes that read
// tags' windows for each library, and the running proxy task. Each
// slot is its own asynchronous lock; a task holds at most one of them at a time. Only the proxy's
// secret is written to disk (see ProxySecret).
#include "base/AsyncMutex.hxx"
#include "commands/smb_scan/ProxySecret.hxx"
#include "commands/smb_scan/TrustedPeers.hxx"

#include <filesystem>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace korvel::smb_scan {

using base::AsyncLocked;
using base::AsyncMutex;

struct SmbCredentials {
  std::string host;
  std::optional<std::uint16_t> port;  // absent: the SMB client's default port
  std::string share;
  std::string username;  // empty: the guest and anonymous logons are tried
  std::string password;
  bool operator==(const SmbCredentials&) const = default;
};

class SmbClient;
class LibraryReader;

// The handle of the running proxy task.
class ProxyTask {
 public:
  virtual ~ProxyTask() = default;
  // Asks the task to stop; does not wait for it.
  virtual void cancel() noexcept = 0;
  // Whether the task has ended (by itself or after cancel()).
  virtual bool ended() const noexcept = 0;
};

using CredentialsMap = std::unordered_map<std::string, SmbCredentials>;
using ClientsMap = std::unordered_map<std::string, std::shared_ptr<SmbClient>>;
using ReadersMap = std::unordered_map<std::string, std::shared_ptr<LibraryReader>>;

struct SmbState {
  std::shared_ptr<AsyncLocked<CredentialsMap>> credentials;
  std::shared_ptr<AsyncLocked<ClientsMap>> clients;
  std::shared_ptr<AsyncLocked<ReadersMap>> readers;
  std::shared_ptr<AsyncLocked<std::shared_ptr<ProxyTask>>> proxyTask;
  // Where the proxy's secret is kept; empty: a secret for this process only. The secret is read
  // or drawn by the first start_smb_proxy and then kept; both happen under the proxyTask lock.
  std::filesystem::path proxySecretFile;
  std::shared_ptr<const ProxySecret> proxySecret;
  // The peers that made a request with the secret lately: counted apart at the proxy's accept.
  std::shared_ptr<TrustedPeers> trustedPeers;

  // Every map empty, no proxy task. Never fails (but for std::bad_alloc).
  static std::shared_ptr<SmbState> create();
};

}  // namespace korvel::smb_scan
