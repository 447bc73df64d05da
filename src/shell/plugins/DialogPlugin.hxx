#pragma once
// "plugin:dialog|open", "|save", "|message": GTK's file chooser and message dialogs, titled
// after the product unless the call names a title.
//   open    {options: {directory?, multiple?, title?, defaultPath?, filters?: [{name, extensions}]}}
//           -> a path, a list of paths (multiple), or null when cancelled. A chosen file becomes
//              readable through the file-system plugin; a chosen folder may be opened by
//              allow_folder.
//   save    {options: {title?, defaultPath?, filters?}} -> a path or null
//   message {message, title?, kind?: "info"|"warning"|"error", buttons?: "Ok"|"OkCancel"|"YesNo"}
//           -> true for Yes/Ok, false for No/Cancel or a closed dialog
// For end-to-end tests, KORVEL_DIALOG_ANSWERS may name a JSON file holding a list of answers;
// each call takes the first one in place of showing a dialog.
#include "shell/Plugin.hxx"

#include <filesystem>
#include <functional>

namespace korvel::shell {

template <class Handler>
class PluginCommands;

class DialogPlugin : public Plugin {
 public:
  // Told of every chosen path and whether a folder was asked for.
  using ChosenCallback = std::function<void(const std::filesystem::path&, bool directory)>;
  explicit DialogPlugin(ChosenCallback grantFile) : grantFile_(std::move(grantFile)) {}
  std::string_view name() const override { return "dialog"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;

 private:
  // One function per command; each answers the call itself or throws its failure.
  using Command = void (DialogPlugin::*)(Shell&, const CommandArgs&, const Reply&);
  static const PluginCommands<Command> kCommands;
  void open(Shell& shell, const CommandArgs& args, const Reply& reply);
  void save(Shell& shell, const CommandArgs& args, const Reply& reply);
  void choose(Shell& shell, const CommandArgs& args, bool save, const Reply& reply);
  void message(Shell& shell, const CommandArgs& args, const Reply& reply);
  ChosenCallback grantFile_;
};

// Takes the next scripted answer from the file named by KORVEL_DIALOG_ANSWERS, if any.
std::optional<Json> nextScriptedAnswer();

}  // namespace korvel::shell
