#include "shell/plugins/OsPlugin.hxx"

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

bool OsPlugin::invoke(Shell&, const std::string& command, CommandArgs, const CallScopes&, Reply reply) {
  struct utsname u {};
  ::uname(&u);
  if (command == "platform" || command == "os_type")
    reply.ok("linux");
  else if (command == "family")
    reply.ok("unix");
  else if (command == "exe_extension")
    reply.ok("");
  else if (command == "arch")
    reply.ok(std::string(u.machine));
  else if (command == "version")
    reply.ok(std::string(u.release));
  else if (command == "locale") {
    std::optional<std::string> tag;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
      if (const char* v = std::getenv(var); v && *v) {
        tag = localeTag(v);
        break;
      }
    reply.ok(tag ? Json(*tag) : Json(nullptr));
  } else
    return false;
  return true;
}

}  // namespace korvel::shell
