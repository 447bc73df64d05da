#pragma once
// Errors of the SMB client. libsmbclient reports failures as errno values; SmbError carries that
// value and a display text that names the SMB status behind it in words and in hexadecimal (for
// example "Logon Failure (0xc000006d)"), so that callers can sort failures by their text.
#include <stdexcept>
#include <string>

namespace korvel::smb {

// What was being done when the error came: the same errno means different statuses at the
// logon (ENOENT: the share does not exist) and on a path within the share (ENOENT: no such file).
enum class SmbStage { Connect, Path, Io };

// The display text for an errno value reported at `stage`.
std::string smbErrorText(int errnum, SmbStage stage);

class SmbError : public std::runtime_error {
 public:
  SmbError(int errnum, SmbStage stage) : std::runtime_error(smbErrorText(errnum, stage)), errnum_(errnum) {}
  SmbError(int errnum, std::string text) : std::runtime_error(std::move(text)), errnum_(errnum) {}
  int errnum() const noexcept { return errnum_; }
  // True when the error says the connection to the server is gone or unusable (as opposed to a
  // refusal by a working server), so that reconnecting may help.
  bool connectionLost() const noexcept;

 private:
  int errnum_;
};

}  // namespace korvel::smb
