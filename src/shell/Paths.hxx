#pragma once
// The application's folders in their XDG forms.
#include <filesystem>
#include <string>

namespace korvel::shell {

struct AppPaths {
  std::filesystem::path localData;   // $XDG_DATA_HOME/<identifier>
  std::filesystem::path config;      // $XDG_CONFIG_HOME/<identifier>
  std::filesystem::path cache;       // $XDG_CACHE_HOME/<identifier>
  std::filesystem::path dataHome;    // $XDG_DATA_HOME itself
  std::filesystem::path runtimeDir;  // $XDG_RUNTIME_DIR, or a private folder under /tmp

  std::filesystem::path logs() const { return localData / "logs"; }
  static AppPaths forIdentifier(const std::string& identifier);
};

// The running executable's absolute path.
std::filesystem::path executablePath();

}  // namespace korvel::shell
