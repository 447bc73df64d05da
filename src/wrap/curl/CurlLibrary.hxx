#pragma once
// libcurl, loaded on first use. The binary does not link it: libcurl brings OpenSSL, GnuTLS,
// LDAP, SASL, SSH and RTMP with it, about a dozen shared libraries that would otherwise be
// mapped, relocated and partly resident from the start, while a start that reads a folder library
// may make no HTTP request at all. The first transfer loads it by its soname (taken from the
// installed library when Korvel is configured) and resolves the functions Korvel calls; their
// types come from the installed header, without its type-checking macros, which would stand in
// for the names called through the table.
#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>

#include <stdexcept>
#include <string>

namespace korvel::curl {

#define KORVEL_CURL_FUNCTIONS(X) \
  X(curl_global_init)            \
  X(curl_easy_init)              \
  X(curl_easy_cleanup)           \
  X(curl_easy_setopt)            \
  X(curl_easy_getinfo)           \
  X(curl_easy_perform)           \
  X(curl_easy_pause)             \
  X(curl_easy_strerror)          \
  X(curl_slist_append)           \
  X(curl_slist_free_all)         \
  X(curl_multi_init)             \
  X(curl_multi_cleanup)          \
  X(curl_multi_add_handle)       \
  X(curl_multi_remove_handle)    \
  X(curl_multi_perform)          \
  X(curl_multi_poll)             \
  X(curl_multi_wakeup)           \
  X(curl_multi_info_read)        \
  X(curl_multi_strerror)

// The functions of libcurl that Korvel calls, resolved from the loaded library.
struct CurlLibrary {
#define KORVEL_CURL_MEMBER(name) decltype(&::name) name = nullptr;
  KORVEL_CURL_FUNCTIONS(KORVEL_CURL_MEMBER)
#undef KORVEL_CURL_MEMBER
};

// libcurl that cannot be loaded, or lacks a function: "HTTP support is unavailable: " and the
// loader's reason.
class CurlUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The soname the build found for libcurl (e.g. "libcurl.so.4").
const char* curlLibrarySoname() noexcept;

// Loads the library named `soname` and resolves every function of CurlLibrary from it. Throws
// CurlUnavailable when it cannot be loaded or lacks one of the functions. The library stays
// loaded for the life of the process.
CurlLibrary loadCurlLibrary(const std::string& soname);

// libcurl's functions, loaded on the first call (thread-safe) from curlLibrarySoname(), with
// libcurl's global set-up done once. A failed load is kept and thrown again, as the same
// CurlUnavailable, on every later call.
const CurlLibrary& curlLibrary();

}  // namespace korvel::curl
