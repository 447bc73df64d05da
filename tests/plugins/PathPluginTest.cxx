/*
 * Sends commands to the path plugin through the test shell and compares each answer with an
 * expected outcome. A table covers base directories, joining, splitting, normalizing and the
 * absolute check, and a separate call covers resolving against the working directory. The expected
 * folders come from the shell's own scratch paths, so nothing depends on the user's home.
 */
#include "PluginHarness.hxx"
#include "shell/plugins/PathPlugin.hxx"

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

TEST(PathPluginTest, DirectoriesAndPathArithmetic) {
  TestShell t;
  shell::PathPlugin plugin;
  auto local = t.paths().localData.string();
  struct Case {
    const char* command;
    Json args;
    bool ok;
    // For a refused row this is the error text, because a failure message arrives in the same
    // value as a result. A null here means only the success flag is compared.
    Json expected;
  } cases[] = {
      {"resolve_directory", {{"directory", "AppLocalData"}}, true, local},
      {"resolve_directory", {{"directory", "appLocalData"}}, true, local},
      {"resolve_directory", {{"directory", "AppData"}}, true, t.paths().config.string()},
      {"resolve_directory",
       {{"directory", "AppConfig"}, {"path", "minidlna/db"}},
       true,
       (t.paths().config / "minidlna/db").string()},
      {"resolve_directory", {{"directory", "AppLog"}}, true, (t.paths().localData / "logs").string()},
      {"resolve_directory", {{"directory", "Elsewhere"}}, false, "unknown base directory: Elsewhere"},
      {"join",
       {{"paths", {"/data/org.korvel", "exports/sync-database.json"}}},
       true,
       "/data/org.korvel/exports/sync-database.json"},
      {"join", {{"paths", {"/a/", "b", "", "c"}}}, true, "/a/b/c"},
      {"join", {{"paths", {"/a", "/b"}}}, true, "/b"},
      {"join", {{"paths", {"a", "..", "..", "b"}}}, true, "../b"},
      {"dirname", {{"path", "/data/exports/sync-database.json"}}, true, "/data/exports"},
      {"dirname", {{"path", "/data/exports/"}}, true, "/data"},
      {"dirname", {{"path", "/"}}, false, "path has no parent"},
      {"basename", {{"path", "/music/a.flac"}}, true, "a.flac"},
      {"basename", {{"path", "/music/a.flac"}, {"ext", ".flac"}}, true, "a"},
      {"extname", {{"path", "/music/a.FLAC"}}, true, "FLAC"},
      {"extname", {{"path", "/music/track"}}, false, "path has no extension"},
      {"normalize", {{"path", "/a/./b//c/../d/"}}, true, "/a/b/d"},
      {"normalize", {{"path", ""}}, true, "."},
      {"is_absolute", {{"path", "/x"}}, true, true},
      {"is_absolute", {{"path", "x/y"}}, true, false},
      {"join", {{"paths", "not a list"}}, false, nullptr},
  };
  for (auto& c : cases) {
    auto answer = t.call(plugin, c.command, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.args.dump() << ": " << answer.text();
    // Without the null test, the last row would have to equal JSON null, although its answer is an
    // error message.
    if (!c.expected.is_null()) EXPECT_EQ(answer.value, c.expected) << c.command << " " << c.args.dump();
  }
  // The ".." cancels "x", so the working directory plus "x" plus "../y" gives the working
  // directory plus "y".
  auto resolved = t.call(plugin, "resolve", {{"paths", {"x", "../y"}}});
  EXPECT_EQ(resolved.value, (std::filesystem::current_path() / "y").string());
}

}  // namespace
}  // namespace korvel::test
