#pragma once
// Plugin "opener": hands addresses and files to the desktop's default programs (GIO, which
// follows the same associations as xdg-open).
//   open_url {url, with?}   -> null; only URLs that the scope admits (mail, telephone, http and
//                              https in Korvel), else "Not allowed to open url {url}"
//   open_path {path, with?} -> null; only paths that the scope admits (the local data folder and
//                              what lies in it), else "Not allowed to open path {path}"
//   reveal_item_in_dir {path} -> null; opens the folder that holds the item (the item must exist)
// `with` (a program name) is not supported: the default handler always opens.
#include "shell/Plugin.hxx"

#include <functional>
#include <string>

namespace korvel::shell {

class OpenerPlugin : public Plugin {
 public:
  // Opens a URI with the default handler; throws CommandFailure on failure. Replaceable for tests.
  using Launcher = std::function<void(const std::string& uri)>;
  explicit OpenerPlugin(Launcher launcher = {});
  std::string_view name() const override { return "opener"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;

 private:
  Launcher launch_;
};

}  // namespace korvel::shell
