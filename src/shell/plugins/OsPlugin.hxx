#pragma once
// Plugin "os": facts about the system.
//   platform -> "linux"   os_type -> "linux"   family -> "unix"   exe_extension -> ""
//   arch -> the machine name of uname ("x86_64", "aarch64", ...)
//   version -> the running kernel's release
//   locale -> the language of LC_ALL / LC_MESSAGES / LANG as a BCP 47 tag ("en-US"), null for C/POSIX
#include "shell/Plugin.hxx"

#include <optional>
#include <string>

namespace korvel::shell {

// "en_US.UTF-8@euro" -> "en-US"; nothing for "", "C" and "POSIX".
std::optional<std::string> localeTag(const std::string& posixLocale);

class OsPlugin : public Plugin {
 public:
  std::string_view name() const override { return "os"; }
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;
};

}  // namespace korvel::shell
