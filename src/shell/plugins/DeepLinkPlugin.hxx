#pragma once
// The `korvel:` links: registration with the desktop, the link the program was started with, and
// the question whether Korvel is the registered handler.
#include "shell/Plugin.hxx"

#include <optional>
#include <string>
#include <vector>

namespace korvel::shell {

class DeepLinkPlugin : public Plugin {
public:
  std::string_view name() const override { return "deep-link"; }
  void setup(Shell& shell) override;
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;

  // Registers every scheme of the configuration, in order; throws on the first failure.
  void registerSchemes(Shell& shell);
  // Emits "deep-link://new-url" with the links.
  void deliver(Shell& shell, const std::vector<std::string>& urls);

private:
  std::vector<std::string> current_;
};

// Whether `arg` is a link of one of the schemes ("korvel:...").
bool isSchemeLink(const std::string& arg, const std::vector<std::string>& schemes);

} // namespace korvel::shell
