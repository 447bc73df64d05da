#include "shell/plugins/DeepLinkPlugin.hxx"

#include "shell/SchemeRegistration.hxx"
#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"
#include "shell/plugins/PluginCommands.hxx"
#include "wrap/gtk/GObjectPtr.hxx"

#include <boost/asio/post.hpp>
#include <glib.h>

namespace korvel::shell {

std::optional<std::string> acceptedLink(const std::string& arg, const std::vector<std::string>& schemes) {
  // Escapes stay as they were sent: the import link carries an encoded address in its query.
  const gtk::GUriPtr uri(g_uri_parse(arg.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri) return std::nullopt;
  std::string scheme = g_uri_get_scheme(uri.get());
  std::optional<std::string> out;
  for (auto& s : schemes)
    if (g_ascii_strcasecmp(s.c_str(), scheme.c_str()) == 0) out = gtk::GString(g_uri_to_string(uri.get())).get();
  return out;
}

void DeepLinkPlugin::setup(Shell& shell) {
  // A link that starts the program is taken as the current link and announced at once, before
  // any page listens.
  handOver(shell, shell.options().launchArgs);
}

void DeepLinkPlugin::handOver(Shell& shell, const std::vector<std::string>& args) {
  if (args.size() != 2) return;
  auto link = acceptedLink(args[1], shell.context().config.deepLinkSchemes);
  if (!link) return;
  {
    std::lock_guard lock(mutex_);
    current_ = {*link};
  }
  shell.emit("deep-link://new-url", Json::array({*link}));
}

void DeepLinkPlugin::registerSchemes(Shell& shell) {
  const auto& c = shell.context();
  registerUrlSchemes(c.config.identifier, c.product.name, shell.paths().dataHome, executablePath(),
                     c.config.deepLinkSchemes);
}

void DeepLinkPlugin::getCurrent(Shell&, const CommandArgs&, const Reply& reply) {
  std::lock_guard lock(mutex_);
  reply.ok(current_.empty() ? Json(nullptr) : Json(current_));
}

void DeepLinkPlugin::isRegistered(Shell& shell, const CommandArgs& args, const Reply& reply) {
  auto scheme = args.text("protocol");
  std::string expected = shell.context().config.identifier + "-handler.desktop";
  // The desktop's query runs a program for half a second: on the blocking pool, after the
  // start's own registration, so the main thread goes on serving the interface meanwhile.
  boost::asio::post(shell.runtime().blockingPool(), [scheme, expected, reply, registered = shell.setupFinished()] {
    if (registered.valid()) registered.wait();
    reply.ok(defaultSchemeHandler(scheme) == expected);
  });
}

const PluginCommands<DeepLinkPlugin::Command> DeepLinkPlugin::kCommands{
    {"get_current", &DeepLinkPlugin::getCurrent},
    {"is_registered", &DeepLinkPlugin::isRegistered},
};

bool DeepLinkPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes&,
                            Reply reply) {
  return kCommands.run(command, reply, [&](Command handler) { (this->*handler)(shell, args, reply); });
}

}  // namespace korvel::shell
