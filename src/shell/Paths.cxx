/*
 * Builds the application's folder paths from the environment without creating any of them, and
 * finds the running executable.
 */
#include "shell/Paths.hxx"

#include <cstdlib>
#include <unistd.h>

namespace korvel::shell {

namespace {
// With XDG_DATA_HOME=data, a relative value, and HOME=/home/u the answer is /home/u/.local/share;
// without HOME it is /tmp/.local/share.
std::filesystem::path xdg(const char* variable, const char* fallbackUnderHome) {
  const char* v = std::getenv(variable);
  // The XDG rules: a relative or empty value is ignored.
  if (v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / fallbackUnderHome;
}
}  // namespace

AppPaths AppPaths::forIdentifier(const std::string& identifier) {
  AppPaths p;
  p.dataHome = xdg("XDG_DATA_HOME", ".local/share");
  p.localData = p.dataHome / identifier;
  p.config = xdg("XDG_CONFIG_HOME", ".config") / identifier;
  p.cache = xdg("XDG_CACHE_HOME", ".cache") / identifier;
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  // The user id in the fallback name keeps two users of one temporary folder apart.
  p.runtimeDir = (rt && *rt == '/')
                     ? std::filesystem::path(rt)
                     : std::filesystem::temp_directory_path() / ("korvel-runtime-" + std::to_string(::getuid()));
  return p;
}

std::filesystem::path executablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link gives an empty path instead of an exception.
  return ec ? std::filesystem::path() : p;
}

}  // namespace korvel::shell
