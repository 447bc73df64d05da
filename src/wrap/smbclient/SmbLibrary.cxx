#include "wrap/smbclient/SmbLibrary.hxx"

#include "base/LoadedLibrary.hxx"

#include <cerrno>

#ifndef KORVEL_SMBCLIENT_SONAME
#error "KORVEL_SMBCLIENT_SONAME must name libsmbclient's soname"
#endif

namespace korvel::smb {

namespace {

[[noreturn]] void unavailable(const std::string& why) {
  // ENOSYS: no SMB client at all, not a lost connection worth another attempt
  throw SmbError(ENOSYS, "SMB support is unavailable: " + why);
}

}  // namespace

const char* smbLibrarySoname() noexcept { return KORVEL_SMBCLIENT_SONAME; }

SmbLibrary loadSmbLibrary(const std::string& soname) {
  // Never unloaded: Samba's libraries register process-wide state (talloc destructors, atexit
  // handlers) that must outlive every context.
  std::string error;
  void* handle = base::openLibrary(soname, error);
  if (!handle) unavailable(error);
  SmbLibrary lib;
#define KORVEL_SMBCLIENT_RESOLVE(name) base::resolveFunction(lib.name, handle, soname, #name, unavailable);
  KORVEL_SMBCLIENT_FUNCTIONS(KORVEL_SMBCLIENT_RESOLVE)
#undef KORVEL_SMBCLIENT_RESOLVE
  return lib;
}

const SmbLibrary& smbLibrary() {
  return base::loadOnce<SmbError>([] { return loadSmbLibrary(smbLibrarySoname()); });
}

}  // namespace korvel::smb
