#pragma once
// The built-in application configuration: identity, the window "main", plugin settings, product
// information and the window icon. Built once at start from literals; read-only afterwards.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::config {

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text() const;
  static SemanticVersion parse(const std::string& text);  // throws std::invalid_argument
};

struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Korvel";
  int width = 800, height = 1024;
  int minWidth = 440, minHeight = 600;
  std::optional<int> maxWidth, maxHeight;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true;
  bool fullscreen = false, maximized = false, alwaysOnTop = false;
  bool zoomHotkeysEnabled = false;
  bool incognito = false;
  bool dragDropEnabled = true;
};

struct ProductInfo {
  std::string name = "Korvel";
  SemanticVersion version;
  std::string authors = "The Korvel developers";
  std::string description = "A multiplatform music player app built for the music you own.";
  std::string packageName = "korvel";
};

struct UpdaterSettings {
  bool active = true;
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct ApplicationConfig {
  std::string productName = "Korvel";
  std::string version = "0.9.4";
  std::string identifier = "org.korvel";
  std::vector<WindowSettings> windows;
  std::vector<std::string> deepLinkSchemes;
  UpdaterSettings updater;
  std::string devServerUrl = "http://localhost:2222/";
  std::string frontendDist = "../build";
};

// 32x32 RGBA, rows from the top.
using WindowIcon = std::array<std::uint8_t, 32 * 32 * 4>;

// The built-in configuration with its windows, link schemes and updater settings.
ApplicationConfig builtInConfig();
const WindowIcon& defaultWindowIcon();

}  // namespace korvel::config
