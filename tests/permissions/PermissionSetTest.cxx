// The built-in permission set as resolved from config/permissions: which calls the window "main"
// may make, and the scopes that come with them.
#include "shell/Permissions.hxx"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace korvel::shell;

namespace {

// Checks the embedded permission set from three sides through one accessor. The first test asks
// admit about single calls and looks only at yes or no. The second walks the resolved grant table
// and compares its keys and manifests with lists written out in full, so adding or removing a
// grant must be matched by a change here. The third takes the scopes that admit returns for a
// granted call and compares their content and order. The tests only read the set, so they can run
// in any order.
const CommandPermissionSet& builtIn() { return builtInPermissionSet(); }

}  // namespace

// Most refused rows are near misses of a granted row, so a matcher that trims blanks, folds case
// or compares prefixes would fail here.
TEST(PermissionSet, AdmitsExactlyTheGrantedCalls) {
  // One question to admit: the calling window, the command key, and whether an answer is expected
  // at all. The scopes inside the answer are not looked at in this test.
  struct Case {
    const char* window;
    const char* key;
    bool admitted;
  };
  // Own commands use their bare name as key, plugin commands use "plugin:name|command". The
  // manifest name "core:window" loses its "core:" in the key, so "plugin:window|hide" is admitted
  // while "plugin:core:window|hide" is refused.
  const Case cases[] = {
      // Own commands, including the two that no command handles.
      {"main", "is_sandboxed", true},
      {"main", "scan_smb_share", true},
      {"main", "set_amplify_settings", true},
      {"main", "ping", true},
      {"main", "start_ssdp_scan", true},
      {"main", "start_korvel_server_scan", true},
      // Exact keys only.
      {"main", "Is_sandboxed", false},
      {"main", "is_sandboxed ", false},
      {"main", " is_sandboxed", false},
      {"main", "plugin:fs|read_file ", false},
      {"main", "plugin:FS|read_file", false},
      {"main", "plugin:core:window|hide", false},
      {"main", "", false},
      // Other windows, own commands included.
      {"settings", "is_sandboxed", false},
      {"Main", "is_sandboxed", false},
      {"", "plugin:log|log", false},
      {"main2", "ping", false},
      // Phone players and the updater.
      {"main", "plugin:avplayer|play", false},
      {"main", "plugin:avplayer|loadNext", false},
      {"main", "plugin:exoplayer|get_transport_info", false},
      {"main", "plugin:updater|check", false},
      {"main", "plugin:updater|download_and_install", false},
      // File system: the granted fifteen, nothing else.
      {"main", "plugin:fs|read_file", true},
      {"main", "plugin:fs|read_windows", true},
      {"main", "plugin:fs|read_text_file_lines_next", true},
      {"main", "plugin:fs|write", true},
      {"main", "plugin:upload|upload", true},
      {"main", "plugin:fs|copy_file", false},
      {"main", "plugin:fs|stat", false},
      {"main", "plugin:fs|truncate", false},
      {"main", "plugin:fs|watch", false},
      {"main", "plugin:fs|read", false},
      // Window: queries and the granted changes; size, position, title, full screen refused.
      {"main", "plugin:window|hide", true},
      {"main", "plugin:window|close", true},
      {"main", "plugin:window|is_maximized", true},
      {"main", "plugin:window|set_size", false},
      {"main", "plugin:window|set_position", false},
      {"main", "plugin:window|set_title", false},
      {"main", "plugin:window|set_fullscreen", false},
      {"main", "plugin:window|toggle_maximize", false},
      {"main", "plugin:window|unmaximize", false},
      {"main", "plugin:window|start_dragging", false},
      // Processes: start the sidecar, never stop it or feed it.
      // no program with free arguments: the media server starts only by its own command
      {"main", "plugin:shell|spawn", false},
      {"main", "plugin:shell|execute", false},
      {"main", "plugin:shell|start_media_server", true},
      {"main", "plugin:shell|stop_media_server", true},
      {"main", "plugin:shell|kill", false},
      {"main", "plugin:shell|stdin_write", false},
      {"main", "plugin:app|shell_version", true},
      {"main", "plugin:deep-link|is_registered", true},
      {"main", "plugin:deep-link|register", false},
      {"main", "plugin:dialog|ask", false},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports all wrong rows. The quotes
  // around the key make a leading or trailing blank visible in the message.
  for (const Case& c : cases)
    EXPECT_EQ(builtIn().admit(c.window, c.key).has_value(), c.admitted) << c.window << " / '" << c.key << "'";
}

// Counts and full name lists are checked together: the lists show which name changed, the counts
// guard the totals that the lists must add up to.
TEST(PermissionSet, GrantsTheListedCommandsAndNothingElse) {
  // The table maps a command key to the list of grants that admit it. One command can have several
  // grants, so the sizes below count keys, not grants.
  const ResolvedGrants& grants = builtIn().grants();
  // Own commands are kept by name, plugin commands only as a number per plugin. A swap of two
  // commands within one plugin therefore leaves this test green; the admit rows above cover
  // selected plugin commands by name.
  std::set<std::string> own;
  std::map<std::string, int> perPlugin;
  for (auto& [key, list] : grants.allowed) {
    // A key with an empty list would still be counted below although nothing grants it, so it must
    // not occur.
    ASSERT_FALSE(list.empty()) << key;
    for (auto& grant : list) {
      // Each grant has to be for local content, for the window "main" alone, and without naming a
      // webview. A second window name or a pattern in its place fails the comparison.
      EXPECT_EQ(grant.context, GrantContext::Local) << key;
      EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(grant.webviews.empty()) << key;
    }
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // "plugin:" has seven characters: for "plugin:fs|read_file" the bar is at 9, and substr(7, 2)
    // gives "fs".
    if (key.rfind("plugin:", 0) == 0)
      ++perPlugin[key.substr(7, key.find('|') - 7)];
    else
      own.insert(key);
  }
  // 207 keys of the shell and its plugins, the three of protected storage, and the export search.
  EXPECT_EQ(grants.allowed.size(), 212u);
  // With the 173 plugin keys counted below this makes up the table: 39 + 173 = 212.
  EXPECT_EQ(own.size(), 39u);
  // The names are in the sorted order of std::set, which makes a difference easy to find in the
  // failure output. A new own command needs its name here and both totals raised.
  const std::set<std::string> expectedOwn = {"add_to_playlist",
                                             "allow_folder",
                                             "check_model_status",
                                             "check_smb_connectivity",
                                             "download_model",
                                             "get_amplify_settings",
                                             "get_current_track",
                                             "get_launch_args",
                                             "get_local_interfaces",
                                             "get_playlist",
                                             "get_position",
                                             "get_transport_info",
                                             "get_volume",
                                             "is_sandboxed",
                                             "load",
                                             "load_next",
                                             "notify_album_update",
                                             "notify_sync_ready",
                                             "pause",
                                             "ping",
                                             "play",
                                             "process_query",
                                             "read_smb_windows",
                                             "register_smb_credentials",
                                             "scan_filesystem",
                                             "scan_smb_share",
                                             "seek",
                                             "seek_index",
                                             "set_amplify_settings",
                                             "set_playlist",
                                             "set_volume",
                                             "start_export_server",
                                             "start_korvel_server_scan",
                                             "start_smb_proxy",
                                             "start_ssdp_raw_scan",
                                             "start_ssdp_scan",
                                             "stop",
                                             "stop_export_server",
                                             "stop_smb_proxy"};
  EXPECT_EQ(own, expectedOwn);
  // A plugin that has a manifest but no granted command must be missing here. That holds for
  // "avplayer" and "updater", which appear only in the manifest list further down.
  const std::map<std::string, int> expectedPlugins = {
      {"app", 9},          {"event", 4},   {"image", 5},         {"menu", 22}, {"path", 8},      {"resources", 1},
      {"tray", 12},        {"webview", 7}, {"window", 39},       {"fs", 15},   {"http", 5},      {"dialog", 3},
      {"opener", 3},       {"shell", 3},   {"upload", 2},        {"udp", 3},   {"deep-link", 2}, {"log", 1},
      {"window-state", 3}, {"os", 7},      {"notification", 16}, {"secret", 3}};
  EXPECT_EQ(perPlugin, expectedPlugins);
  // The sum is taken from the counted keys, not from the expected table, so it still reports the
  // real total when a single plugin's count is off.
  int pluginKeys = 0;
  for (auto& [name, count] : perPlugin) pluginKeys += count;
  EXPECT_EQ(pluginKeys, 173);
  // Nothing in the built-in set is refused by an explicit denial: a call is turned down because no
  // grant for its key and window exists.
  EXPECT_TRUE(grants.denied.empty());

  // Manifest names keep their "core:" prefix, unlike the command keys. There are 26 of them
  // against 22 plugins with grants; the difference is "__app-acl__", "avplayer", "core" and
  // "updater".
  std::set<std::string> manifests;
  for (auto& [name, manifest] : builtIn().manifests()) manifests.insert(name);
  EXPECT_EQ(manifests,
            (std::set<std::string>{"__app-acl__",  "avplayer",    "core",         "core:app",       "core:event",
                                   "core:image",   "core:menu",   "core:path",    "core:resources", "core:tray",
                                   "core:webview", "core:window", "deep-link",    "dialog",         "fs",
                                   "http",         "log",         "notification", "opener",         "os",
                                   "secret",       "shell",       "udp",          "updater",        "upload",
                                   "window-state"}));
  // Manifests name more than is granted: the phone players have entries.
  const auto& appManifest = builtIn().manifests().at("__app-acl__");
  // The entries under "__app-acl__" are permissions, not commands, so their number need not agree
  // with the 39 own commands.
  EXPECT_EQ(appManifest.entries.size(), 23u);
  // A permission's identifier is written with hyphens, while the command it allows keeps its
  // underscores. A mix-up of the two forms would grant a key that no call uses.
  EXPECT_EQ(appManifest.entries.at("allow-start-korvel-server-scan").allow,
            std::vector<std::string>{"start_korvel_server_scan"});
  // One entry may allow many commands at once. These fifteen are only defined: no "exoplayer" key
  // is among the expected plugins, and the first test sees one of them refused.
  EXPECT_EQ(appManifest.entries.at("exoplayer-default").allow.size(), 15u);
  EXPECT_EQ(builtIn().manifests().at("avplayer").entries.size(), 30u);
  // Without a default group there is nothing that a reference to "avplayer:default" could expand
  // to.
  EXPECT_FALSE(builtIn().manifests().at("avplayer").defaultGroup);
}

namespace {

// Fixes the element type, so that nested braces are read as a list of JSON values: {{{"path",
// "x"}}} becomes one object with the single member "path".
std::vector<Json> entries(std::initializer_list<Json> list) { return list; }

}  // namespace

// Compares scopes by content and in grant order, because the matchers receive these same lists
// when a call is checked.
TEST(PermissionSet, CarriesTheScopesOfTheMatchedGrants) {
  const std::vector<Json> localData = entries({{{"path", "$APPLOCALDATA/**"}}});
  // An empty command list means that the call is granted without a scope of its own. An empty
  // optional means that admit must return a null global pointer, which is not the same as a global
  // scope with empty lists.
  struct Case {
    const char* key;
    std::vector<ScopeLists> command;  // in grant order
    std::optional<ScopeLists> global;
  };
  const ScopeLists fsGlobal{localData, {}};
  // The allowed pattern takes any scheme, host and port; the denied list then takes one address
  // out again.
  const ScopeLists http{entries({{{"url", "*://*:*"}}}), entries({{{"url", "https://denied.example.com"}}})};
  const ScopeLists opener{
      entries({{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}), {}};
  // Global scopes belong to a plugin, so "read_dir" gets the fs one without having a command
  // scope, and "open_url" gets the opener's. The http commands are the other way round: a command
  // scope each and no global one.
  const Case cases[] = {
      // The default group's grant carries no scope; the single entry's grant does.
      {"plugin:fs|read_file", {{localData, {}}}, fsGlobal},
      {"plugin:fs|mkdir", {{localData, {}}}, fsGlobal},
      {"plugin:fs|write", {{localData, {}}}, fsGlobal},
      {"plugin:fs|open", {{localData, {}}}, fsGlobal},
      {"plugin:fs|read_dir", {}, fsGlobal},
      {"plugin:fs|exists", {}, fsGlobal},
      {"plugin:http|fetch", {http}, std::nullopt},
      {"plugin:http|fetch_cancel_body", {http}, std::nullopt},
      {"plugin:opener|open_path",
       {{entries({{{"path", "$APPLOCALDATA"}}, {{"path", "$APPLOCALDATA/**"}}}), {}}},
       opener},
      {"plugin:opener|open_url", {}, opener},
      {"plugin:shell|start_media_server", {}, std::nullopt},
      {"plugin:shell|open", {}, std::nullopt},
      {"plugin:log|log", {}, std::nullopt},
      {"scan_filesystem", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // ASSERT stops the test when a call is not granted, since the lines below read through the
    // returned value.
    auto scopes = builtIn().admit("main", c.key);
    ASSERT_TRUE(scopes) << c.key;
    // The sizes must agree before the loop, which uses the same index on both lists.
    ASSERT_EQ(scopes->command.size(), c.command.size()) << c.key;
    for (std::size_t i = 0; i < c.command.size(); ++i) {
      EXPECT_EQ(scopes->command[i]->allow, c.command[i].allow) << c.key;
      EXPECT_EQ(scopes->command[i]->deny, c.command[i].deny) << c.key;
    }
    // Presence is settled first. With a mismatch the comparison below could read through a null
    // pointer.
    ASSERT_EQ(scopes->global != nullptr, c.global.has_value()) << c.key;
    if (c.global) {
      EXPECT_EQ(scopes->global->allow, c.global->allow) << c.key;
      EXPECT_EQ(scopes->global->deny, c.global->deny) << c.key;
    }
  }
  // Fourteen command scopes: eight fs, five http (one per command), one opener; none names a program.
  EXPECT_EQ(builtIn().grants().commandScopes.size(), 14u);
  // The five http commands carry scopes of equal content but under separate numbers. Collecting
  // the numbers in a set shows this: a shared number would make the set smaller than five.
  std::set<std::uint64_t> httpScopes;
  for (const char* command : {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"})
    httpScopes.insert(*builtIn().grants().allowed.at(std::string("plugin:http|") + command).at(0).scope);
  EXPECT_EQ(httpScopes.size(), 5u);
  // Only plugins with entries that feed a global scope may appear here. This is why http and shell
  // calls are expected without one above.
  std::set<std::string> globals;
  for (auto& [name, lists] : builtIn().grants().globalScopes) globals.insert(name);
  EXPECT_EQ(globals, (std::set<std::string>{"fs", "opener"}));
}
