#include "shell/plugins/OpenerPlugin.hxx"

#include "shell/ScopeMatch.hxx"
#include "shell/Shell.hxx"
#include "shell/plugins/AnswerCall.hxx"
#include "shell/plugins/PluginCommands.hxx"
#include "wrap/gtk/GObjectPtr.hxx"

#include <gio/gio.h>

#include <boost/asio/post.hpp>

namespace korvel::shell {

namespace fs = std::filesystem;

namespace {

void launchDefault(const std::string& uri) {
  GError* raw = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
  const gtk::GErrorPtr error(raw);
  if (!launched) {
    std::string why = error ? error->message : "no handler";
    throw CommandFailure("cannot open " + uri + ": " + why);
  }
}

std::string fileUri(const fs::path& path) {
  const gtk::GString uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) throw CommandFailure("cannot open " + path.string() + ": not a valid file name");
  return uri.get();
}

// What one command of the plugin works with. Runs on the blocking pool.
struct OpenerCall {
  const CommandArgs& args;
  const std::vector<const ScopeLists*>& scope;
  const fs::path& localData;
  const OpenerPlugin::Launcher& launch;
};

using OpenerCommand = void (*)(const OpenerCall&);

void openUrl(const OpenerCall& c) {
  auto url = c.args.text("url");
  if (!urlInScope(url, c.scope)) throw CommandFailure("Not allowed to open url " + url);
  c.launch(url);
}

void openPath(const OpenerCall& c) {
  auto path = c.args.text("path");
  fs::path canonical;
  try {
    canonical = requireScopedPath(path, c.scope, c.localData);
  } catch (const ForbiddenPath&) {
    throw CommandFailure("Not allowed to open path " + path);
  }
  c.launch(fileUri(canonical));
}

void revealItemInDir(const OpenerCall& c) {
  fs::path item = c.args.text("path");
  std::error_code ec;
  if (!item.is_absolute() || !fs::exists(item, ec))
    throw CommandFailure("cannot reveal " + item.string() + ": no such file or folder");
  c.launch(fileUri(item.lexically_normal().parent_path()));
}

const PluginCommands<OpenerCommand> kCommands{
    {"open_url", openUrl},
    {"open_path", openPath},
    {"reveal_item_in_dir", revealItemInDir},
};

}  // namespace

OpenerPlugin::OpenerPlugin(Launcher launcher) : launch_(launcher ? std::move(launcher) : Launcher(launchDefault)) {}

bool OpenerPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
                          Reply reply) {
  const OpenerCommand* handler = kCommands.find(command);
  if (!handler) return false;
  // Path checks and the handler's start may block: off the main thread. The scope lists live in
  // the permission set, which outlives every call.
  boost::asio::post(shell.runtime().blockingPool(),
                    [this, handler, args = std::move(args), scope = scopeListsOf(scopes),
                     localData = shell.paths().localData, reply] {
                      answerCall(reply, [&]() -> Json {
                        (*handler)({args, scope, localData, launch_});
                        return nullptr;
                      });
                    });
  return true;
}

}  // namespace korvel::shell
