#pragma once
// The saved geometry and state of each window, kept in `.window-state.json` in the configuration
// folder: size, position, maximised, visible, decorations and full-screen.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace korvel::shell {

struct WindowGeometry {
  int width = 0, height = 0, x = 0, y = 0;
  bool maximized = false, visible = true, decorated = true, fullscreen = false;
};

class WindowStateFile {
 public:
  explicit WindowStateFile(std::filesystem::path file) : file_(std::move(file)) {}
  // The saved state of a window; nothing when the file or the entry is missing or unreadable.
  std::optional<WindowGeometry> load(const std::string& label) const;
  // Writes the state of one window, keeping the others; written to a temporary name and renamed.
  void save(const std::string& label, const WindowGeometry& geometry) const;

 private:
  std::filesystem::path file_;
};

}  // namespace korvel::shell
