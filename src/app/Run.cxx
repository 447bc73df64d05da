#include "app/Run.hxx"

#include "app/SecondInstance.hxx"
#include "app/StartupThread.hxx"
#include "app/SyncCommands.hxx"
#include "commands/ai/Register.hxx"
#include "commands/fs_scan/Register.hxx"
#include "commands/player/Register.hxx"
#include "commands/smb_scan/Register.hxx"
#include "commands/ssdp_raw/Register.hxx"
#include "commands/transfer/Register.hxx"
#include "shell/FolderAdmission.hxx"
#include "shell/LaunchSteps.hxx"
#include "base/Log.hxx"
#include "shell/Permissions.hxx"
#include "shell/ScopeMatch.hxx"
#include "shell/Runtime.hxx"
#include "shell/BackgroundPriority.hxx"
#include "shell/Sandbox.hxx"
#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"
#include "shell/plugins/DeepLinkPlugin.hxx"
#include "shell/plugins/FsPlugin.hxx"
#include "shell/plugins/HttpPlugin.hxx"
#include "shell/plugins/NotificationPlugin.hxx"
#include "shell/plugins/OpenerPlugin.hxx"
#include "shell/plugins/OsPlugin.hxx"
#include "shell/plugins/PathPlugin.hxx"
#include "shell/plugins/ResourcesPlugin.hxx"
#include "shell/plugins/ShellPlugin.hxx"
#include "shell/plugins/UdpPlugin.hxx"
#include "shell/plugins/UploadPlugin.hxx"
#include "shell/plugins/DialogPlugin.hxx"
#include "shell/plugins/LogPlugin.hxx"
#include "shell/plugins/NamedPlugin.hxx"
#include "shell/plugins/SecretsPlugin.hxx"
#include "shell/plugins/SingleInstancePlugin.hxx"
#include "shell/plugins/WindowPlugin.hxx"
#include "shell/plugins/WindowStatePlugin.hxx"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvel::app {

namespace {

// The setup hook: registers the URL schemes unless the program runs in a sandbox.
void setupHook(shell::Shell& s) {
  if (shell::isSandboxed()) return;
  s.plugin<shell::DeepLinkPlugin>()->registerSchemes(s);
}

}  // namespace

int run(int argc, char** argv) {
  shell::launch::step("run");
  std::vector<std::string> args(argv, argv + argc);
  bool automation = false;
  for (auto& a : args)
    if (a == "--automation") automation = true;

  try {
    auto context = buildOnStartupThread([] { return shell::buildApplicationContext(shell::embeddedAssetTable()); });
    shell::launch::step("application context built");
    gtk_init(&argc, &argv);
    shell::launch::step("display opened");
    auto paths = shell::AppPaths::forIdentifier(context.config.identifier);

    shell::Runtime runtime;
    shell::CommandTable commands;
    // The three state objects, created once and kept for the life of the process.
    auto playerState = std::make_shared<player::AudioPlayerState>();
    auto appState = transfer::AppState::create();
    auto smbState = smb_scan::SmbState::create();
    smbState->proxySecretFile = paths.localData / "smb-proxy-secret";
    registerPlayerCommands(commands, playerState);
    transfer::registerTransferCommands(commands, appState);
    ssdp_raw::registerSsdpCommands(commands);
    fs_scan::registerFsScanCommands(commands);
    smb_scan::registerSmbCommands(commands, smbState);
    // The file-system scope that allow_folder and the file dialogs widen for this process.
    auto fsScope = std::make_shared<shell::FsRuntimeScope>();
    // The media server set-up keeps its configuration, database and log under the configuration
    // folder: that one folder, and nothing else of it, is open to the interface.
    fsScope->allow(paths.config / "minidlna", true);
    // allow_folder opens only folders chosen in the folder dialog, never the system's or Korvel's own.
    auto folders = shell::FolderAdmission::forPaths(paths);
    registerSyncCommands(commands, args, [fsScope, folders](const std::string& path) {
      folders->check(path);
      fsScope->allow(path, true);
    });
    ai::registerAiCommands(commands);
    const auto& permissions = shell::builtInPermissionSet();
    // Open files and HTTP responses that commands refer to by number, shared by the plugins.
    auto resources = std::make_shared<shell::ResourceTable>();
    shell::PermissionCheck check = [&permissions](const std::string& window, const std::string& key) {
      return permissions.admit(window, key);
    };
    shell::Shell app(context, paths, runtime, commands, check, {automation, args});

    using shell::NamedPlugin;
    app.addPlugin(std::make_unique<NamedPlugin>("updater"));
    app.addPlugin(std::make_unique<shell::UploadPlugin>(permissions.grants().globalScopes.at("fs"), fsScope));
    app.addPlugin(std::make_unique<shell::WindowStatePlugin>());
    app.addPlugin(std::make_unique<shell::SingleInstancePlugin>(onSecondInstance));
    // The page starts the media server only over folders the user chose; the plugin writes the
    // configuration and builds the command line itself.
    app.addPlugin(std::make_unique<shell::ShellPlugin>(shell::MediaServerSetup{
        paths.config / "minidlna", [folders](const std::filesystem::path& folder) { folders->check(folder); }}));
    app.addPlugin(std::make_unique<shell::FsPlugin>(fsScope, resources));
    app.addPlugin(
        std::make_unique<shell::DialogPlugin>([fsScope, folders](const std::filesystem::path& path, bool directory) {
          if (directory)
            folders->recordChosen(path);
          else
            fsScope->allow(path, false);
        }));
    app.addPlugin(std::make_unique<shell::OpenerPlugin>());
    app.addPlugin(std::make_unique<shell::DeepLinkPlugin>());
    app.addPlugin(std::make_unique<shell::OsPlugin>());
    app.addPlugin(std::make_unique<shell::NotificationPlugin>());
    app.addPlugin(std::make_unique<shell::LogPlugin>());
    app.addPlugin(std::make_unique<shell::HttpPlugin>(resources));
    app.addPlugin(std::make_unique<shell::UdpPlugin>());
    // The shell's own groups of commands: the window, the application and events.
    app.addPlugin(std::make_unique<shell::WindowPlugin>());
    app.addPlugin(std::make_unique<shell::PathPlugin>());
    app.addPlugin(std::make_unique<shell::ResourcesPlugin>(resources));
    app.addPlugin(std::make_unique<shell::AppPlugin>());
    app.addPlugin(std::make_unique<shell::EventPlugin>());
    app.addPlugin(std::make_unique<shell::SecretsPlugin>());

    // the page's thread ahead of the workers, the database and the SMB readers when CPUs are scarce
    shell::watchBackgroundPriority();
    app.run(setupHook);
    // The window is gone and its state saved: end now, whatever tasks are still running (a
    // slow SMB connect must not hold the process), as the servers end with the process.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace korvel::app
