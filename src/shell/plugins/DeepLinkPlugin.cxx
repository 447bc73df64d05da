#include "shell/plugins/DeepLinkPlugin.hxx"

#include "shell/SchemeRegistration.hxx"
#include "shell/Shell.hxx"

namespace korvel::shell {

bool isSchemeLink(const std::string& arg, const std::vector<std::string>& schemes) {
  for (auto& s : schemes)
    if (arg.size() > s.size() && arg.compare(0, s.size(), s) == 0 && arg[s.size()] == ':') return true;
  return false;
}

void DeepLinkPlugin::setup(Shell& shell) {
  // The link among the launch arguments of a first start is noted, not delivered.
  for (auto& a : shell.options().launchArgs)
    if (isSchemeLink(a, shell.context().config.deepLinkSchemes)) current_ = {a};
}

void DeepLinkPlugin::registerSchemes(Shell& shell) {
  const auto& c = shell.context();
  registerUrlSchemes(c.config.identifier, c.product.name, shell.paths().dataHome, executablePath(),
                     c.config.deepLinkSchemes);
}

void DeepLinkPlugin::deliver(Shell& shell, const std::vector<std::string>& urls) {
  current_ = urls;
  shell.emit("deep-link://new-url", Json(urls));
}

bool DeepLinkPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) {
  if (command == "get_current") {
    reply.ok(current_.empty() ? Json(nullptr) : Json(current_));
    return true;
  }
  if (command == "is_registered") {
    try {
      auto scheme = args.text("protocol");
      std::string expected = shell.context().config.identifier + "-handler.desktop";
      reply.ok(defaultSchemeHandler(scheme) == expected);
    } catch (const CommandFailure& e) {
      reply.fail(e.value());
    }
    return true;
  }
  return false;
}

} // namespace korvel::shell
