#pragma once
// libsmbclient, loaded on first use. The binary does not link it: Samba's client brings about
// eighty shared libraries with it, which would otherwise be mapped, relocated and partly resident
// in every Korvel process from the start, whether or not a share is ever opened. The first SMB
// operation loads it by its soname (taken from the installed library when Korvel is configured)
// and resolves the functions Korvel calls; their types come from the installed header.
#include "wrap/smbclient/SmbError.hxx"

#include <libsmbclient.h>

#include <string>

namespace korvel::smb {

#define KORVEL_SMBCLIENT_FUNCTIONS(X)    \
  X(smbc_new_context)                    \
  X(smbc_free_context)                   \
  X(smbc_init_context)                   \
  X(smbc_setDebug)                       \
  X(smbc_setLogCallback)                 \
  X(smbc_setOptionUserData)              \
  X(smbc_getOptionUserData)              \
  X(smbc_setFunctionAuthDataWithContext) \
  X(smbc_setOptionNoAutoAnonymousLogin)  \
  X(smbc_setOptionUseKerberos)           \
  X(smbc_setOptionFallbackAfterKerberos) \
  X(smbc_setOptionUseCCache)             \
  X(smbc_setOptionSmbEncryptionLevel)    \
  X(smbc_setOptionUseNTHash)             \
  X(smbc_setOptionProtocols)             \
  X(smbc_setPort)                        \
  X(smbc_getFunctionStat)                \
  X(smbc_getFunctionOpendir)             \
  X(smbc_getFunctionReaddir)             \
  X(smbc_getFunctionClosedir)            \
  X(smbc_getFunctionOpen)                \
  X(smbc_getFunctionFstat)               \
  X(smbc_getFunctionLseek)               \
  X(smbc_getFunctionRead)                \
  X(smbc_getFunctionClose)

// The functions of libsmbclient that Korvel calls, resolved from the loaded library.
struct SmbLibrary {
#define KORVEL_SMBCLIENT_MEMBER(name) decltype(&::name) name = nullptr;
  KORVEL_SMBCLIENT_FUNCTIONS(KORVEL_SMBCLIENT_MEMBER)
#undef KORVEL_SMBCLIENT_MEMBER
};

// The soname the build found for libsmbclient (e.g. "libsmbclient.so.0").
const char* smbLibrarySoname() noexcept;

// Loads the library named `soname` and resolves every function of SmbLibrary from it. Throws
// SmbError ("SMB support is unavailable: " and the loader's reason) when the library cannot be
// loaded or lacks one of the functions. The library stays loaded for the life of the process.
SmbLibrary loadSmbLibrary(const std::string& soname);

// libsmbclient's functions, loaded on the first call (thread-safe) from smbLibrarySoname(). A
// failed load is kept and thrown again, as the same SmbError, on every later call.
const SmbLibrary& smbLibrary();

}  // namespace korvel::smb
