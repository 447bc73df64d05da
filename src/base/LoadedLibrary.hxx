#pragma once
// Shared libraries loaded on first use rather than linked: opened by soname, their functions
// looked up by name, and the outcome of the first load kept for the life of the process.
#include <dlfcn.h>

#include <string>
#include <variant>

namespace korvel::base {

// dlerror's text is per thread and overwritten by the next failing call: read it at once.
inline std::string loaderError() {
  const char* text = ::dlerror();
  return text ? text : "unknown error";
}

// Opens `soname` for good (never closed: the libraries loaded this way keep process-wide state),
// its own dependencies with it. Null, with the loader's reason in `error`, when it cannot be.
inline void* openLibrary(const std::string& soname, std::string& error) {
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) error = loaderError();
  return handle;
}

// The address of `name` in an opened library, or null with the loader's reason in `error`.
inline void* librarySymbol(void* handle, const char* name, std::string& error) {
  ::dlerror();
  void* address = ::dlsym(handle, name);
  if (!address) error = loaderError();
  return address;
}

// Sets `slot` to the function `name` of the library `soname` opened as `handle`; when it has no such
// function, calls `fail` (which must not return) with the reason worded the same for every library.
template <class Function, class Fail>
void resolveFunction(Function*& slot, void* handle, const std::string& soname, const char* name, Fail fail) {
  std::string error;
  slot = reinterpret_cast<Function*>(librarySymbol(handle, name, error));
  if (!slot) fail(soname + " has no " + name + ": " + error);
}

// Runs `load` on the first call (thread-safe, once per call site) and keeps what it gave: the
// loaded library, or the `Error` it threw, thrown again on every later call.
template <class Error, class Load>
const auto& loadOnce(Load load) {
  using Library = decltype(load());
  static const std::variant<Library, Error> kept = [&]() -> std::variant<Library, Error> {
    try {
      return load();
    } catch (const Error& e) {
      return e;
    }
  }();
  if (const auto* error = std::get_if<Error>(&kept)) throw *error;
  return std::get<Library>(kept);
}

}  // namespace korvel::base
