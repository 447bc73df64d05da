#include "wrap/smbclient/SmbLibrary.hxx"

#include <cerrno>
#include <dlfcn.h>
#include <variant>

#ifndef KORVEL_SMBCLIENT_SONAME
#error "KORVEL_SMBCLIENT_SONAME must name libsmbclient's soname"
#endif

namespace korvel::smb {

namespace {

// dlerror's text is per thread and overwritten by the next failing call: read it at once.
std::string loaderError() {
  const char* text = ::dlerror();
  return text ? text : "unknown error";
}

[[noreturn]] void unavailable(const std::string& why) {
  // ENOSYS: no SMB client at all, not a lost connection worth another attempt
  throw SmbError(ENOSYS, "SMB support is unavailable: " + why);
}

}  // namespace

const char* smbLibrarySoname() noexcept { return KORVEL_SMBCLIENT_SONAME; }

SmbLibrary loadSmbLibrary(const std::string& soname) {
  // Loaded once and never unloaded: Samba's libraries register process-wide state (talloc
  // destructors, atexit handlers) that must outlive every context.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) unavailable(loaderError());
  SmbLibrary lib;
#define KORVEL_SMBCLIENT_RESOLVE(name)                                    \
  ::dlerror();                                                            \
  lib.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (!lib.name) unavailable(soname + " has no " #name ": " + loaderError());
  KORVEL_SMBCLIENT_FUNCTIONS(KORVEL_SMBCLIENT_RESOLVE)
#undef KORVEL_SMBCLIENT_RESOLVE
  return lib;
}

const SmbLibrary& smbLibrary() {
  static const std::variant<SmbLibrary, SmbError> loaded = []() -> std::variant<SmbLibrary, SmbError> {
    try {
      return loadSmbLibrary(smbLibrarySoname());
    } catch (const SmbError& e) {
      return e;
    }
  }();
  if (const auto* error = std::get_if<SmbError>(&loaded)) throw *error;
  return std::get<SmbLibrary>(loaded);
}

}  // namespace korvel::smb
