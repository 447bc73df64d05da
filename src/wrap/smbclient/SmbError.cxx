#include "wrap/smbclient/SmbError.hxx"

#include <cerrno>
#include <cstring>

namespace korvel::smb {

namespace {
std::string osText(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}
}  // namespace

// libsmbclient maps NT statuses to errno values; these are the inverse mappings for the statuses
// that matter to callers. At the logon, a refused session setup or tree connect arrives as EACCES
// or EPERM, an unknown share as ENOENT and a refused parameter as EINVAL.
std::string smbErrorText(int errnum, SmbStage stage) {
  switch (errnum) {
    case EPERM:
      return stage == SmbStage::Connect ? "Logon Failure (0xc000006d)" : "Access Denied (0xc0000022)";
    case EACCES:
      return "Access Denied (0xc0000022)";
    case EINVAL:
      return "Invalid Parameter (0xc000000d)";
    case ENOENT:
    case ENODEV:
      if (stage == SmbStage::Connect) return "Bad Network Name (0xc00000cc)";
      return "Object Name Not Found (0xc0000034)";
    case ENOTDIR:
      if (stage == SmbStage::Path) return "Not A Directory (0xc0000103)";
      break;
    case EISDIR:
      if (stage == SmbStage::Path) return "File Is A Directory (0xc00000ba)";
      break;
    default:
      break;
  }
  return osText(errnum);
}

bool SmbError::connectionLost() const noexcept {
  switch (errnum_) {
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case ENOTCONN:
    case EPIPE:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETRESET:
    case EIO:
    case EBADF:
      return true;
    default:
      return false;
  }
}

}  // namespace korvel::smb
