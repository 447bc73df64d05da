#include "wrap/curl/CurlLibrary.hxx"

#include "base/LoadedLibrary.hxx"

#ifndef KORVEL_CURL_SONAME
#error "KORVEL_CURL_SONAME must name libcurl's soname"
#endif

namespace korvel::curl {

namespace {

[[noreturn]] void unavailable(const std::string& why) { throw CurlUnavailable("HTTP support is unavailable: " + why); }

}  // namespace

const char* curlLibrarySoname() noexcept { return KORVEL_CURL_SONAME; }

CurlLibrary loadCurlLibrary(const std::string& soname) {
  // Never unloaded: libcurl's global state (and OpenSSL's under it) lives for the process.
  std::string error;
  void* handle = base::openLibrary(soname, error);
  if (!handle) unavailable(error);
  CurlLibrary lib;
#define KORVEL_CURL_RESOLVE(name) base::resolveFunction(lib.name, handle, soname, #name, unavailable);
  KORVEL_CURL_FUNCTIONS(KORVEL_CURL_RESOLVE)
#undef KORVEL_CURL_RESOLVE
  return lib;
}

const CurlLibrary& curlLibrary() {
  return base::loadOnce<CurlUnavailable>([] {
    CurlLibrary lib = loadCurlLibrary(curlLibrarySoname());
    // once, before any handle is made (libcurl's global set-up is not thread-safe)
    lib.curl_global_init(CURL_GLOBAL_DEFAULT);
    return lib;
  });
}

}  // namespace korvel::curl
