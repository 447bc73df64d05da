/*
 * Builds the share's UNC path, creates one libsmbclient context and tries logons on it until one
 * connects. A given user name gets a single attempt; without one, up to three share the same
 * context. Path and SMB errors leave as SmbCommandError, with text that callers can show or
 * classify.
 */
#include "commands/smb_scan/SmbConnect.hxx"

#include "commands/smb_scan/CommandError.hxx"
#include "base/Log.hxx"

#include <cerrno>
#include <netdb.h>

namespace korvel::smb_scan {

namespace {
// libsmbclient reports a host name that does not resolve as EINVAL, the same value as a server's
// STATUS_INVALID_PARAMETER. Telling them apart keeps an unknown host a network failure.
smb::SmbError explained(const smb::SmbError& e, const std::string& host) {
  // Any other error number is unambiguous, so the extra name lookup, which may block, is spent on
  // EINVAL alone.
  if (e.errnum() != EINVAL) return e;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, nullptr, &found);
  if (rc == 0) {
    ::freeaddrinfo(found);
    // The name resolves, so the EINVAL had another cause and is passed on unchanged.
    return e;
  }
  return smb::SmbError(EHOSTUNREACH, std::string("Host not found (") + ::gai_strerror(rc) + ")");
}
}  // namespace

SmbClient connectSmb(const SmbCredentials& credentials) {
  std::string uncText = UncPath::text(credentials.host, credentials.share);
  // The lambda lets the path be initialised from inside a try block and still be used after it.
  UncPath unc = [&] {
    try {
      return UncPath::parse(uncText);
    } catch (const InvalidUncPath& e) {
      throw SmbCommandError(std::string("Invalid UNC path: ") + e.what());
    }
  }();

  smb::SmbContext context = [&] {
    try {
      return smb::SmbContext(smb::SmbContextOptions{credentials.port});
    } catch (const smb::SmbError& e) {
      throw SmbCommandError(std::string("SMB connect failed: ") + e.what());
    }
  }();
  const std::string url = unc.url();

  if (!credentials.username.empty()) {
    log::debug(kSmbLogTarget, "SMB connect_smb: Attempting share_connect to " + uncText + " with username '" +
                                  credentials.username + "'");
    context.setLogon(credentials.username, credentials.password);
    try {
      context.connect(url);
    } catch (const smb::SmbError& e) {
      // There is no fallback to Guest here: a wrong password is reported rather than hidden by a
      // logon with other rights.
      throw SmbCommandError(std::string("SMB connect failed: ") + explained(e, credentials.host).what());
    }
    return SmbClient(std::move(context), std::move(unc));
  }

  struct Attempt {
    const char* before;
    const char* username;
    const char* failed;  // nullptr: no line of its own
  };
  static constexpr Attempt attempts[] = {
      {"SMB connect_smb: Attempting Guest...", "Guest", "Guest failed: "},
      {"SMB connect_smb: Attempting anonymous...", "anonymous", "Anonymous failed: "},
      {"SMB connect_smb: Attempting empty...", "", nullptr},
  };
  std::string lastError;
  for (const auto& a : attempts) {
    log::debug(kSmbLogTarget, a.before);
    // The logon must be set before each connect. The context is moved out only on success, so
    // after a failure it is still here for the next name.
    context.setLogon(a.username, "");
    try {
      context.connect(url);
      return SmbClient(std::move(context), std::move(unc));
    } catch (const smb::SmbError& e) {
      lastError = explained(e, credentials.host).what();
      if (a.failed) log::debug(kSmbLogTarget, a.failed + lastError);
    }
  }
  // The error quoted is that of the empty name, the last one tried; those of Guest and anonymous
  // appear only in the debug log.
  throw SmbCommandError("All anonymous SMB connect attempts failed. Last error: " + lastError);
}

}  // namespace korvel::smb_scan
