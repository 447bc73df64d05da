#pragma once
// Keeps the window's size, position, maximised, visible, decorations and full-screen state in
// `.window-state.json` in the configuration folder: restored when the window is created, saved
// when the program exits.
#include "shell/Plugin.hxx"
#include "shell/WindowState.hxx"

#include <optional>

namespace korvel::shell {

class WindowStatePlugin : public Plugin {
 public:
  std::string_view name() const override { return "window-state"; }
  void setup(Shell& shell) override;
  void windowCreated(Shell& shell) override;
  // Writes the last known state; called when the window goes away.
  void save();

  WindowGeometry last;  // the state seen last while the window was shown
  bool seen = false;

 private:
  std::optional<WindowStateFile> file_;
};

}  // namespace korvel::shell
