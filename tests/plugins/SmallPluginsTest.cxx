/*
 * Checks the smaller desktop plugins by calling them directly and comparing their answers, with no
 * window, desktop or dialog on screen. Callbacks passed to the opener and dialog plugins record
 * what would have been opened or granted. Several tests are tables of calls, each row naming a
 * command, its arguments and the expected outcome. Three questions recur: is the command known,
 * are its arguments of the right kind, and does the scope admit the target.
 */
#include "PluginHarness.hxx"
#include "shell/plugins/DeepLinkPlugin.hxx"
#include "shell/plugins/DialogPlugin.hxx"
#include "shell/plugins/HttpPlugin.hxx"
#include "shell/plugins/NotificationPlugin.hxx"
#include "shell/plugins/OpenerPlugin.hxx"
#include "shell/plugins/OsPlugin.hxx"
#include "shell/plugins/PathPlugin.hxx"
#include "shell/plugins/SecretsPlugin.hxx"
#include "shell/plugins/ShellPlugin.hxx"
#include "shell/plugins/UdpPlugin.hxx"
#include "shell/plugins/UploadPlugin.hxx"
#include "shell/plugins/WindowPlugin.hxx"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace korvel::test {
namespace {

TEST(OpenerPluginTest, OnlyScopedUrlsAndPathsReachTheDesktop) {
  TestShell t;
  // The callback may run on another thread than the test, so both sides take this lock around the
  // list.
  std::mutex m;
  std::vector<std::string> opened;
  shell::OpenerPlugin plugin([&](const std::string& uri) {
    std::lock_guard lock(m);
    opened.push_back(uri);
  });
  shell::ScopeLists global, openPath;
  // These patterns decide which schemes open_url accepts; file, javascript and smb match none of
  // them.
  for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"}) global.allow.push_back({{"url", u}});
  // Two entries are needed, one for the folder itself and one for what lies below it. The first
  // two open_path rows use one each.
  openPath.allow.push_back({{"path", "$APPLOCALDATA"}});
  openPath.allow.push_back({{"path", "$APPLOCALDATA/**"}});
  shell::CallScopes urlScopes{{}, &global};
  // Here the command has a path list of its own beside the shared URL list; the URL scopes above
  // leave the command's own part empty.
  shell::CallScopes pathScopes{{&openPath}, &global};
  auto exports = t.paths().localData / "exports";
  std::filesystem::create_directories(exports);

  // The row with three ".." starts with the admitted folder as text, but from
  // data/org.korvel/exports it climbs to org.korvel, then data, then the scratch root. It must be
  // judged by where it leads. The config folder exists, yet it lies outside the admitted one.
  struct Case {
    const char* command;
    Json args;
    bool ok;
  } cases[] = {
      {"open_url", {{"url", "mailto:someone@example.org"}}, true},
      {"open_url", {{"url", "tel:+3912345"}}, true},
      {"open_url", {{"url", "https://musicbrainz.org/release/x"}}, true},
      {"open_url", {{"url", "file:///etc/passwd"}}, false},
      {"open_url", {{"url", "javascript:alert(1)"}}, false},
      {"open_url", {{"url", "smb://host/share"}}, false},
      {"open_path", {{"path", t.paths().localData.string()}}, true},
      {"open_path", {{"path", exports.string()}}, true},
      {"open_path", {{"path", (exports / ".." / ".." / "..").string()}}, false},
      {"open_path", {{"path", t.paths().config.string()}}, false},
      {"reveal_item_in_dir", {{"path", exports.string()}}, true},
      {"reveal_item_in_dir", {{"path", (exports / "missing").string()}}, false},
  };
  for (auto& c : cases) {
    auto answer = t.call(plugin, c.command, c.args, std::string(c.command) == "open_path" ? pathScopes : urlScopes);
    EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.args.dump() << ": " << answer.text();
  }
  std::lock_guard lock(m);
  // Six rows are expected to succeed, and they give six addresses in table order. A refused row
  // that still reached the desktop would show up here as an extra entry. The last address is the
  // folder holding "exports", since revealing an item opens its parent.
  EXPECT_EQ(opened,
            (std::vector<std::string>{"mailto:someone@example.org", "tel:+3912345", "https://musicbrainz.org/release/x",
                                      "file://" + t.paths().localData.string(), "file://" + exports.string(),
                                      "file://" + t.paths().localData.string()}));
}

TEST(SmallPluginsTest, OsNotificationAndUdpAnswer) {
  TestShell t;
  shell::OsPlugin os;
  EXPECT_EQ(t.call(os, "platform", {}).value, "linux");
  EXPECT_EQ(t.call(os, "family", {}).value, "unix");
  // Programs on Linux have no extension, so the answer is an empty string and not an error.
  EXPECT_EQ(t.call(os, "exe_extension", {}).value, "");
  EXPECT_FALSE(t.call(os, "arch", {}).text().empty());
  EXPECT_FALSE(t.call(os, "version", {}).text().empty());
  EXPECT_TRUE(t.call(os, "locale", {}).ok);
  // The encoding after "." and the modifier after "@" are dropped and "_" becomes "-". The "C"
  // locale names no language, so it has no tag.
  EXPECT_EQ(shell::localeTag("en_US.UTF-8"), "en-US");
  EXPECT_EQ(shell::localeTag("it_IT@euro"), "it-IT");
  EXPECT_EQ(shell::localeTag("C.UTF-8"), std::nullopt);

  shell::NotificationPlugin notification;
  // Permission is reported as refused and the active list as empty, so a caller can ask without
  // handling an error; only notify itself fails.
  EXPECT_EQ(t.call(notification, "is_permission_granted", {}).value, false);
  EXPECT_EQ(t.call(notification, "request_permission", {}).value, "denied");
  EXPECT_EQ(t.call(notification, "get_active", {}).value, Json::array());
  EXPECT_FALSE(t.call(notification, "notify", {{"title", "x"}}).ok);

  shell::UdpPlugin udp;
  EXPECT_FALSE(t.call(udp, "bind", {{"id", "a"}}).ok);
}

// Each plugin knows exactly the names of its table: a near name is a command it does not have.
TEST(SmallPluginsTest, PluginsAnswerOnlyTheCommandsOfTheirTables) {
  TestShell t;
  shell::OsPlugin os;
  shell::NotificationPlugin notification;
  shell::AppPlugin app;
  shell::EventPlugin event;
  shell::HttpPlugin http{std::make_shared<shell::ResourceTable>()};
  shell::ShellPlugin programs;
  // The callback for chosen paths does nothing, as no dialog is completed in this test.
  shell::DialogPlugin dialog{[](const std::filesystem::path&, bool) {}};
  shell::DeepLinkPlugin deepLink;
  shell::UploadPlugin upload{{}, std::make_shared<shell::FsRuntimeScope>()};
  shell::PathPlugin path;
  struct Case {
    // A reference, so several rows can use one plugin object; the plugins above must outlive the
    // table.
    shell::Plugin& plugin;
    std::string command;
    bool ok;
    Json value;
  };
  // A near name differs by an added ending, a different word or just a capital, as in "Name". The
  // shell plugin has no "kill" at all, so that row fails as an unknown command before any process
  // id is considered.
  const Case cases[] = {
      {os, "os_type", true, "linux"},
      {os, "platforms", false, "Command platforms not found"},
      {notification, "list_channels", true, Json::array()},
      {notification, "show", false, "notifications are not available"},
      {notification, "notify_all", false, "Command notify_all not found"},
      {app, "supports_multiple_windows", true, false},
      {app, "default_window_icon", true, {{"width", 32}, {"height", 32}}},
      {app, "register_listener", true, nullptr},
      {app, "Name", false, "Command Name not found"},
      {event, "emit_to", true, nullptr},
      {event, "emit_all", false, "Command emit_all not found"},
      {http, "fetch_body", false, "Command fetch_body not found"},
      {http, "fetch_cancel", false, "resource id 0 is invalid"},
      {programs, "stop_media_server", true, false},
      {programs, "kill", false, "Command kill not found"},
      {dialog, "ask", false, "Command ask not found"},
      {deepLink, "get_current", true, nullptr},
      {deepLink, "get_all", false, "Command get_all not found"},
      {upload, "delete", false, "Command delete not found"},
      {path, "dirnames", false, "Command dirnames not found"},
      {path, "join", false,
       "invalid args `paths` for command `plugin:path|join`: command plugin:path|join missing required key paths"},
  };
  for (const auto& c : cases) {
    // Every row gets the same arguments. The zero "rid" is what fetch_cancel reports as invalid,
    // "join" fails because "paths" is missing, and the successful commands are not disturbed by a
    // key they do not use.
    auto answer = t.call(c.plugin, c.command, {{"rid", 0}});
    EXPECT_EQ(answer.ok, c.ok) << c.command;
    EXPECT_EQ(answer.value, c.value) << c.command;
  }
}

// A known command with an argument of the wrong kind fails as a bad argument of that command; it
// never escapes the call as an exception, and no dialog, program or transfer is started.
TEST(SmallPluginsTest, BadArgumentsFailAsInvalidArgs) {
  TestShell t;
  shell::HttpPlugin http{std::make_shared<shell::ResourceTable>()};
  shell::ShellPlugin programs;
  shell::DialogPlugin dialog{[](const std::filesystem::path&, bool) {}};
  shell::DeepLinkPlugin deepLink;
  shell::UploadPlugin upload{{}, std::make_shared<shell::FsRuntimeScope>()};
  // The transfer rows are given a usable path, so the one bad argument is the only cause of
  // failure that is tested.
  const std::string target = (t.root() / "x.flac").string();
  struct Case {
    shell::Plugin& plugin;
    std::string command;
    Json args;
    std::string failure;
  };
  // For nested input the message names the inner key: "url" inside clientConfig, "directory"
  // inside options. The method "GET" has the right type but is not an accepted value, and it fails
  // in the same form. The "spawn" row has no scope admitting its program, so getting the argument
  // error shows that arguments are read before the scope is applied.
  const Case cases[] = {
      {http, "fetch", {{"clientConfig", {{"url", 5}}}}, "invalid args `url` for command `plugin:http|fetch`"},
      {http, "fetch_send", {{"rid", "one"}}, "invalid args `rid` for command `plugin:http|fetch_send`"},
      {http, "fetch_read_body", Json::object(), "invalid args `rid` for command `plugin:http|fetch_read_body`"},
      {programs, "execute", {{"program", 5}}, "invalid args `program` for command `plugin:shell|execute`"},
      {programs,
       "spawn",
       {{"program", "minidlnad"}, {"args", "-R"}},
       "invalid args `args` for command `plugin:shell|spawn`"},
      {dialog, "message", {{"message", 5}}, "invalid args `message` for command `plugin:dialog|message`"},
      {dialog,
       "open",
       {{"options", {{"directory", "yes"}}}},
       "invalid args `directory` for command `plugin:dialog|open`"},
      {dialog, "save", {{"options", {{"filters", {5}}}}}, "invalid args `filters` for command `plugin:dialog|save`"},
      {deepLink,
       "is_registered",
       {{"protocol", 5}},
       "invalid args `protocol` for command `plugin:deep-link|is_registered`"},
      {upload,
       "download",
       {{"url", "http://127.0.0.1:9/a"}, {"filePath", target}, {"maxBytes", "all"}},
       "invalid args `maxBytes` for command `plugin:upload|download`"},
      {upload,
       "upload",
       {{"url", "http://127.0.0.1:9/a"}, {"filePath", target}, {"method", "GET"}},
       "invalid args `method` for command `plugin:upload|upload`"},
  };
  for (const auto& c : cases) {
    auto answer = t.call(c.plugin, c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    // Only the beginning is compared; the reason that follows the command name is left open.
    EXPECT_TRUE(answer.text().starts_with(c.failure)) << c.command << ": " << answer.text();
  }
}

// With scripted answers the dialog shows nothing: each call takes the next answer, and a chosen
// folder is handed on as a folder.
TEST(SmallPluginsTest, DialogCallsTakeTheScriptedAnswers) {
  TestShell t;
  // Records each path the dialog plugin hands on, with the flag telling a folder from a file.
  std::vector<std::pair<std::string, bool>> granted;
  shell::DialogPlugin dialog{
      [&](const std::filesystem::path& p, bool directory) { granted.emplace_back(p, directory); }};
  const auto answers = t.root() / "answers.json";
  const std::string music = (t.root() / "Music").string();
  // The answers are used in order: a path for "open", a button for "message", and null for a
  // cancelled "save". The temporary stream closes here, so the file is complete before the
  // variable points to it.
  std::ofstream(answers) << Json::array({music, "Yes", nullptr}).dump();
  ::setenv("KORVEL_DIALOG_ANSWERS", answers.c_str(), 1);
  // The numeric title and the empty filter list do not make the call fail.
  auto folder = t.call(dialog, "open", {{"options", {{"directory", true}, {"title", 7}, {"filters", Json::array()}}}});
  auto confirmed = t.call(dialog, "message", {{"message", "Remove?"}, {"buttons", "YesNo"}});
  auto cancelled = t.call(dialog, "save", Json::object());
  ::unsetenv("KORVEL_DIALOG_ANSWERS");
  EXPECT_EQ(folder.value, music);
  // The button text "Yes" is turned into true for a YesNo question.
  EXPECT_EQ(confirmed.value, true);
  EXPECT_EQ(cancelled.value, nullptr);
  // Exactly one grant: the message has no path to hand on, and neither does the cancelled save.
  EXPECT_EQ(granted, (std::vector<std::pair<std::string, bool>>{{music, true}}));
}

// The tests' shell has no window: a window command fails before it is looked up, and a label of
// the wrong kind is a bad argument answered as one (it used to escape the call as an exception).
TEST(SmallPluginsTest, WindowCallsWithoutTheWindowOrWithABadLabelFail) {
  TestShell t;
  shell::WindowPlugin window;
  // The unknown name gets the same answer as the two real ones, because the missing window is
  // noticed first.
  for (const char* command : {"is_visible", "hide", "no_such_command"}) {
    auto answer = t.call(window, command, {{"label", "main"}});
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.text(), "window not found") << command;
  }
  // The label is read before the window is looked for, so this gives an argument error and not
  // "window not found".
  auto badLabel = t.call(window, "hide", {{"label", 5}});
  EXPECT_FALSE(badLabel.ok);
  EXPECT_NE(badLabel.text().find("invalid args `label`"), std::string::npos) << badLabel.text();
}

// The arguments of a secret call are read before the Secret Service is asked: only "store" needs
// a value, every command a non-empty key, and a name outside the table is no command at all.
TEST(SmallPluginsTest, SecretCallsCheckTheirArgumentsFirst) {
  TestShell t;
  shell::SecretsPlugin secrets;
  struct Case {
    std::string command;
    Json args;
    std::string failure;
  };
  // The "store" row has a good key, so the missing value is what fails. The "load" row shows that
  // an empty key is reported with its own reason, while "delete" has no key at all. The "list" row
  // has a good key, so only its name can be the cause.
  const Case cases[] = {
      {"store", {{"key", "smb"}}, "invalid args `value` for command `plugin:secret|store`"},
      {"load", {{"key", ""}}, "invalid args `key` for command `plugin:secret|load`: the key is empty"},
      {"delete", Json::object(), "invalid args `key` for command `plugin:secret|delete`"},
      {"list", {{"key", "smb"}}, "Command list not found"},
  };
  for (const auto& c : cases) {
    auto answer = t.call(secrets, c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    // A prefix is enough here: the first and third rows leave out the reason that follows the
    // command name.
    EXPECT_TRUE(answer.text().starts_with(c.failure)) << c.command << ": " << answer.text();
  }
}

}  // namespace
}  // namespace korvel::test
