#include "shell/plugins/OsPlugin.hxx"

#include "shell/plugins/PluginCommands.hxx"

#include <cstdlib>
#include <sys/utsname.h>

namespace korvel::shell {

std::optional<std::string> localeTag(const std::string& posixLocale) {
  std::string s = posixLocale.substr(0, posixLocale.find_first_of(".@"));
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  for (auto& c : s)
    if (c == '_') c = '-';
  return s;
}

namespace {

std::string machine() {
  struct utsname u {};
  ::uname(&u);
  return u.machine;
}

std::string release() {
  struct utsname u {};
  ::uname(&u);
  return u.release;
}

// The interface's language tag from the first locale variable that is set.
Json locale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v && *v) {
      auto tag = localeTag(v);
      return tag ? Json(*tag) : Json(nullptr);
    }
  return nullptr;
}

using OsCommand = Json (*)();

const PluginCommands<OsCommand> kCommands{
    {"platform", []() -> Json { return "linux"; }},
    {"os_type", []() -> Json { return "linux"; }},
    {"family", []() -> Json { return "unix"; }},
    {"exe_extension", []() -> Json { return ""; }},
    {"arch", []() -> Json { return machine(); }},
    {"version", []() -> Json { return release(); }},
    {"locale", locale},
};

}  // namespace

bool OsPlugin::invoke(Shell&, const std::string& command, CommandArgs, const CallScopes&, Reply reply) {
  return kCommands.answer(command, reply);
}

}  // namespace korvel::shell
