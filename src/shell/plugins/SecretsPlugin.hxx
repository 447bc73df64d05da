#pragma once
// "plugin:secret|store" {service?, key, value} -> null, "|load" {service?, key} -> text or null,
// "|delete" {service?, key} -> null: protected storage for SMB passwords, API keys and Nostr
// secret keys, in the Secret Service. Values are never logged. When no Secret Service answers the
// call fails with a clear message and nothing is stored anywhere else.
#include "shell/Plugin.hxx"

namespace korvel::shell {

class SecretsPlugin : public Plugin {
 public:
  std::string_view name() const override { return "secret"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;
};

}  // namespace korvel::shell
