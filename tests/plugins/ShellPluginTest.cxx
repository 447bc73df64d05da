/*
 * Runs real child processes through the shell plugin and checks what it starts, what it refuses
 * and how the children end. The first tests use the installed minidlnad; the later ones put a
 * small script of that name first on PATH, so that the child lives until it is signalled. Answers
 * come back from the call itself, while output and the end of a child arrive on a numbered channel
 * that the tests poll. The tests that change PATH put the old value back as their last use of it.
 */
#include "PluginHarness.hxx"
#include "shell/plugins/ShellPlugin.hxx"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace korvel::test {
namespace {

// Gives each test a plugin and a scope admitting one program, the minidlnad sidecar with free
// arguments.
class ShellPluginTest : public ::testing::Test {
 protected:
  ShellPluginTest() {
    sidecar.allow.push_back({{"name", "binaries/minidlnad"}, {"sidecar", true}, {"args", true}});
    // The scope keeps a pointer to the list, so the list must live as long as the calls that use
    // it.
    scopes.command.push_back(&sidecar);
  }
  Answer call(const std::string& command, Json args) { return t.call(plugin, command, std::move(args), scopes); }

  TestShell t;
  shell::ScopeLists sidecar;
  shell::CallScopes scopes;
  shell::ShellPlugin plugin;
};

TEST_F(ShellPluginTest, TheSidecarIsFoundAndRunsWithItsArguments) {
  // An assertion, since without the installed program the rest of the test has nothing to run.
  ASSERT_TRUE(shell::locateSidecar("binaries/minidlnad")) << "minidlnad is installed";
  auto version = call("execute", {{"program", "binaries/minidlnad"}, {"args", {"-V"}}, {"sidecar", true}});
  ASSERT_TRUE(version.ok) << version.text();
  EXPECT_EQ(version.value["code"], 0);
  EXPECT_NE(version.value["stdout"].get<std::string>().find("Version"), std::string::npos) << version.value.dump();
}

TEST_F(ShellPluginTest, SpawnDeliversOutputLinesAndTheEndOnItsChannel) {
  // An unknown option: minidlnad prints its usage and exits with an error.
  auto pid = call(
      "spawn", {{"program", "binaries/minidlnad"}, {"args", {"-Z"}}, {"sidecar", true}, {"onEvent", "__CHANNEL__:3"}});
  ASSERT_TRUE(pid.ok) << pid.text();
  EXPECT_GT(pid.value.get<int>(), 0);
  auto channel = t.channel(3);
  // Polls up to 1200 times 50 ms, one minute, until the last message is the end of the child. The
  // empty check must come first, because back() on an empty list is undefined.
  for (int i = 0; i < 1200 && (channel->messages().empty() || channel->messages().back()["event"] != "Terminated"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto messages = channel->messages();
  // At least one line of output and the end event.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.back()["event"], "Terminated");
  EXPECT_NE(messages.back()["payload"]["code"], 0);
  // The program exits by itself, so there is an exit code and no signal.
  EXPECT_TRUE(messages.back()["payload"]["signal"].is_null());
  bool usage = false;
  for (auto& m : messages) {
    if (m["event"] == "Terminated") continue;
    EXPECT_TRUE(m["event"] == "Stdout" || m["event"] == "Stderr");
    // Each message carries a line without its line break.
    EXPECT_EQ(m["payload"].get<std::string>().find('\n'), std::string::npos);
    usage = usage || m["payload"].get<std::string>().find("Usage") != std::string::npos;
  }
  EXPECT_TRUE(usage);
}

// Each row departs from the admitted entry in one way or more: the sidecar flag is absent, the
// program is a different one, or both.
TEST_F(ShellPluginTest, ProgramsOutsideTheScopeAreRefused) {
  struct Case {
    Json args;
  } cases[] = {
      {{{"program", "binaries/minidlnad"}, {"args", {"-V"}}}},  // not as a sidecar
      {{{"program", "/bin/sh"}, {"args", {"-c", "touch /tmp/korvel-pwned"}}, {"sidecar", true}}},
      {{{"program", "sh"}, {"args", {"-c", "true"}}}},
      {{{"program", "binaries/other"}, {"sidecar", true}}},
  };
  for (auto& c : cases) {
    auto answer = call("execute", c.args);
    EXPECT_FALSE(answer.ok) << c.args.dump();
    EXPECT_NE(answer.text().find("not allowed"), std::string::npos) << answer.text();
  }
  // The second row would have created this file, so its absence shows that the command was refused
  // before it ran, not merely reported as refused.
  EXPECT_FALSE(std::filesystem::exists("/tmp/korvel-pwned"));
  // Process 1 was not started by this plugin, so it can be neither signalled nor written to
  // through it.
  EXPECT_FALSE(call("kill", {{"pid", 1}}).ok);
  EXPECT_FALSE(call("stdin_write", {{"pid", 1}, {"buffer", "x"}}).ok);
}

TEST(ShellPluginEnd, ChildrenStillRunningAreEndedWithThePlugin) {
  TestShell t;
  shell::ScopeLists sidecar;
  sidecar.allow.push_back({{"name", "binaries/minidlnad"}, {"sidecar", true}, {"args", true}});
  shell::CallScopes scopes;
  scopes.command.push_back(&sidecar);
  // A stand-in earlier on PATH that runs until it is told to end (a real server would need a
  // network namespace of its own for its fixed ports).
  auto bin = t.root() / "bin";
  std::filesystem::create_directories(bin);
  {
    // The inner block closes the stream before the script is started; Linux refuses to execute a
    // file that is still open for writing.
    std::ofstream script(bin / "minidlnad");
    // The exec makes sleep take over the shell's process id, so a signal sent to the spawned pid
    // reaches sleep itself and leaves no grandchild behind.
    script << "#!/bin/sh\necho started \"$@\"\nexec sleep 60\n";
  }
  std::filesystem::permissions(bin / "minidlnad", std::filesystem::perms::owner_all);
  // Copied into a string at once, because the pointer from getenv may not survive the setenv that
  // follows.
  std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  // The "binaries/" prefix is not part of the name searched for on PATH.
  EXPECT_EQ(shell::locateSidecar("binaries/minidlnad"), bin / "minidlnad");
  int pid = 0;
  {
    // The plugin lives only in this block, and its destructor at the end of the block is what the
    // test is about.
    shell::ShellPlugin plugin;
    auto answer = t.call(plugin, "spawn",
                         {{"program", "binaries/minidlnad"},
                          {"args", {"-f", "/x/minidlna.conf", "-S"}},
                          {"sidecar", true},
                          {"onEvent", "__CHANNEL__:9"}},
                         scopes);
    ASSERT_TRUE(answer.ok) << answer.text();
    pid = answer.value.get<int>();
    // Waits up to a minute for the echoed line. Ending the plugin sooner could signal the child
    // before it printed, and the first of the two expected messages would be missing.
    for (int i = 0; i < 3000 && t.channel(9)->messages().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::setenv("PATH", oldPath.c_str(), 1);
  // Read without waiting: the end event must already be here when the plugin's destructor has
  // returned.
  auto messages = t.channel(9)->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["payload"], "started -f /x/minidlna.conf -S");
  EXPECT_EQ(messages[1]["event"], "Terminated");
  EXPECT_EQ(messages[1]["payload"]["signal"], SIGTERM);
  // Signal 0 only asks whether the process exists. A child that ended but was not waited for would
  // still count, so this also shows it was reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "the child is gone";
}

// The media server starts only over admitted folders, with a command line and a configuration
// the plugin builds itself, once at a time, and stops on request. A stand-in on PATH plays the
// server (the real one needs a network namespace of its own for its fixed ports).
TEST(ShellPluginMediaServer, StartsOverAdmittedFoldersWithItsOwnArgumentsAndStops) {
  namespace fs = std::filesystem;
  TestShell t;
  auto bin = t.root() / "bin";
  fs::create_directories(bin);
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is made executable and run.
  std::ofstream(bin / "minidlnad") << "#!/bin/sh\necho started \"$@\"\nexec sleep 60\n";
  fs::permissions(bin / "minidlnad", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  const fs::path music = t.root() / "Music", other = t.root() / "other", setup = t.paths().config / "minidlna";
  fs::create_directories(music);
  fs::create_directories(other);
  shell::ShellPlugin plugin(shell::MediaServerSetup{setup, [&](const fs::path& folder) {
                                                      // The subfolder is admitted here but never created,
                                                      // so a start over it gets past this check and fails
                                                      // because the folder does not exist.
                                                      if (folder != music && folder != music / "sub")
                                                        throw std::runtime_error("Folder not allowed: " +
                                                                                 folder.string());
                                                    }});
  auto start = [&](Json folders, int channel) {
    return t.call(plugin, "start_media_server",
                  {{"folders", std::move(folders)}, {"onEvent", "__CHANNEL__:" + std::to_string(channel)}});
  };
  // The rows with a line break and with the relative "Music" would also fail the admission
  // callback. Their expected texts therefore show that the form of a path is checked before its
  // admission. Unchecked, the line break would add a second media_dir line to the configuration. A
  // bare string and an empty list share one message.
  struct Refused {
    Json folders;
    std::string text;
  } refused[] = {
      {Json::array({other.string()}), "Folder not allowed"},
      {Json::array({music.string() + "\nmedia_dir=A,/etc"}), "line break or a control character"},
      {Json::array({"Music"}), "not an absolute path"},
      {Json::array({(music / "sub").string()}), "does not exist"},
      {Json::array(), "one or more folder paths"},
      {"/tmp", "one or more folder paths"},
  };
  for (const auto& r : refused) {
    auto answer = start(r.folders, 1);
    EXPECT_FALSE(answer.ok) << r.folders.dump();
    EXPECT_NE(answer.text().find(r.text), std::string::npos) << answer.text();
  }
  EXPECT_FALSE(fs::exists(setup / "minidlna.conf")) << "nothing was written for a refused start";

  // The same folder twice, which must come out as a single media_dir line in the configuration
  // below.
  auto started = start(Json::array({music.string(), music.string()}), 2);
  ASSERT_TRUE(started.ok) << started.text();
  const int pid = started.value.get<int>();
  for (int i = 0; i < 3000 && t.channel(2)->messages().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto conf = setup / "minidlna.conf";
  ASSERT_FALSE(t.channel(2)->messages().empty());
  EXPECT_EQ(t.channel(2)->messages()[0]["payload"],
            "started -f " + conf.string() + " -P " + (setup / "minidlna.pid").string() + " -S");
  std::ifstream in(conf);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // Compared as a whole, so an added, missing or reordered setting fails, and so does a line break
  // after the last line.
  EXPECT_EQ(text, "friendly_name=Korvel Music\nport=8200\ninotify=yes\nnotify_interval=60\ndb_dir=" +
                      (setup / "db").string() + "\nlog_dir=" + (setup / "logs").string() +
                      "\npresentation_url=http://localhost:8200/\nmedia_dir=A," + music.string());
  EXPECT_TRUE(fs::is_directory(setup / "db") && fs::is_directory(setup / "logs"));

  // Uses another channel and an admitted folder, so the running server is the only reason to
  // refuse. The message names the first server's pid.
  auto second = start(Json::array({music.string()}), 3);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.text(), "MiniDLNA is already running (PID " + std::to_string(pid) + ")");

  auto stopped = t.call(plugin, "stop_media_server", Json::object());
  ASSERT_TRUE(stopped.ok) << stopped.text();
  EXPECT_EQ(stopped.value, true);
  auto messages = t.channel(2)->messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back()["event"], "Terminated") << "the answer comes after the end";
  EXPECT_EQ(messages.back()["payload"]["signal"], SIGTERM);
  EXPECT_NE(::kill(pid, 0), 0);
  // With nothing running, a stop still succeeds and answers false.
  EXPECT_EQ(t.call(plugin, "stop_media_server", Json::object()).value, false);
  // once stopped, it starts again
  auto again = start(Json::array({music.string()}), 4);
  ASSERT_TRUE(again.ok) << again.text();
  EXPECT_EQ(t.call(plugin, "stop_media_server", Json::object()).value, true);
  ::setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace korvel::test
