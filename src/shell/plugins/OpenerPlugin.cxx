#include "shell/plugins/OpenerPlugin.hxx"

#include "shell/ScopeMatch.hxx"
#include "shell/Shell.hxx"
#include "shell/plugins/AnswerCall.hxx"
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

}  // namespace

OpenerPlugin::OpenerPlugin(Launcher launcher) : launch_(launcher ? std::move(launcher) : Launcher(launchDefault)) {}

bool OpenerPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
                          Reply reply) {
  if (command != "open_url" && command != "open_path" && command != "reveal_item_in_dir") return false;
  // Path checks and the handler's start may block: off the main thread. The scope lists live in
  // the permission set, which outlives every call.
  boost::asio::post(shell.runtime().blockingPool(),
                    [this, command, args = std::move(args), scope = scopeListsOf(scopes),
                     localData = shell.paths().localData, reply] {
                      answerCall(reply, [&]() -> Json {
                        if (command == "open_url") {
                          auto url = args.text("url");
                          if (!urlInScope(url, scope)) throw CommandFailure("Not allowed to open url " + url);
                          launch_(url);
                        } else if (command == "open_path") {
                          auto path = args.text("path");
                          fs::path canonical;
                          try {
                            canonical = requireScopedPath(path, scope, localData);
                          } catch (const ForbiddenPath&) {
                            throw CommandFailure("Not allowed to open path " + path);
                          }
                          launch_(fileUri(canonical));
                        } else {
                          fs::path item = args.text("path");
                          std::error_code ec;
                          if (!item.is_absolute() || !fs::exists(item, ec))
                            throw CommandFailure("cannot reveal " + item.string() + ": no such file or folder");
                          launch_(fileUri(item.lexically_normal().parent_path()));
                        }
                        return nullptr;
                      });
                    });
  return true;
}

}  // namespace korvel::shell
