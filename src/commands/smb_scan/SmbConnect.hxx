#pragma once
// The one way to connect to an SMB share: make the share's UNC path, log on with the user name and
// password given or, when there is no user name, try Guest, then anonymous, then the empty name,
// each with an empty password.
#include "commands/smb_scan/RecentFiles.hxx"
#include "commands/smb_scan/SmbState.hxx"
#include "commands/smb_scan/UncPath.hxx"
#include "wrap/smbclient/SmbContext.hxx"

#include <memory>

namespace korvel::smb_scan {

// A client logged on to one share. Its operations block; it is used by one thread at a time
// (the context serialises its calls).
class SmbClient {
 public:
  SmbClient(smb::SmbContext context, UncPath share)
      : context_(std::move(context)), share_(std::move(share)), recentFiles_(std::make_unique<RecentFiles>()) {}
  smb::SmbContext& context() noexcept { return context_; }
  const UncPath& share() const noexcept { return share_; }
  // The files the proxy opened with this client lately (see RecentFiles).
  RecentFiles& recentFiles() noexcept { return *recentFiles_; }

 private:
  smb::SmbContext context_;
  UncPath share_;
  std::unique_ptr<RecentFiles> recentFiles_;
};

// The SMB module's log target.
inline constexpr const char* kSmbLogTarget = "korvel::smb";

// Connects as described above. Blocks on the network: run it on the blocking pool. Throws
// SmbCommandError with "Invalid UNC path: {}", "SMB connect failed: {}" or "All anonymous SMB
// connect attempts failed. Last error: {}". The password is never logged.
SmbClient connectSmb(const SmbCredentials& credentials);

}  // namespace korvel::smb_scan
