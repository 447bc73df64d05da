#pragma once
// The `korvel:` links: registration with the desktop, the link the program was started with, and
// the question whether Korvel is the registered handler.
#include "shell/Plugin.hxx"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel::shell {

template <class Handler>
class PluginCommands;

class DeepLinkPlugin : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
  void setup(Shell& shell) override;
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;

  // Registers every scheme of the configuration, in order; throws on the first failure.
  void registerSchemes(Shell& shell);
  // The acceptance rule for a launch's argument list: exactly the executable and one absolute
  // URL of a configured scheme. An accepted link becomes the current link and is sent as
  // "deep-link://new-url" with a list holding its normalised text.
  void handOver(Shell& shell, const std::vector<std::string>& args);

 private:
  // One function per command; each answers the call itself or throws its failure.
  using Command = void (DeepLinkPlugin::*)(Shell&, const CommandArgs&, const Reply&);
  static const PluginCommands<Command> kCommands;
  void getCurrent(Shell&, const CommandArgs&, const Reply& reply);
  void isRegistered(Shell& shell, const CommandArgs& args, const Reply& reply);

  std::mutex mutex_;
  std::vector<std::string> current_;
};

// The normalised text of `arg` when it is an absolute URL of one of the schemes.
std::optional<std::string> acceptedLink(const std::string& arg, const std::vector<std::string>& schemes);

}  // namespace korvel::shell
