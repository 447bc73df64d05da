// Scope matchers against the scopes of the built-in permission set, on a folder tree made here.
#include "shell/Permissions.hxx"
#include "shell/ScopeMatch.hxx"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <unistd.h>

using namespace korvel::shell;
namespace fs = std::filesystem;

namespace {

// Feeds paths, URLs and program names to the scope matchers and checks what they admit. Most tests
// take their lists from the built-in permission set: a command key is admitted for the window
// "main" and its scopes become a list of pointers for the matcher. A key that is not granted
// throws, so a misspelt key cannot pass as an empty scope that refuses everything. Path tests run
// on a fresh folder tree per test and may add a run-time scope, which widens what the lists allow
// but does not lift their denials.
std::vector<const ScopeLists*> builtInScopes(const char* key) {
  auto scopes = builtInPermissionSet().admit("main", key);
  if (!scopes) throw std::logic_error(std::string("not granted: ") + key);
  return scopeListsOf(*scopes);
}

// root/data (the local data folder) with files, root/music and root/music2 (neighbours with a
// common prefix), root/outside, and links that lead out of data.
class ScopeTree : public ::testing::Test {
 protected:
  // The links need care: a relative target is read from the folder that holds the link, not from
  // the working directory of the test.
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X, so this must be a writable array and not a
    // pointer to a literal. The unique name keeps parallel runs apart.
    char pattern[] = "/tmp/korvel-acl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    for (const char* dir : {"data/sub", "music/a/b/c", "music2", "outside", "real"}) fs::create_directories(root / dir);
    for (const char* file : {"data/a.txt", "data/sub/b.txt", "music/a/b/c/track.flac", "music/top.flac",
                             "music2/other.flac", "outside/secret", "loose.txt"})
      std::ofstream(root / file) << "x";
    // Seen from data, "../outside" is root/outside. The link's own path lies below data, so only
    // resolving it shows that it leads out.
    fs::create_directory_symlink("../outside", root / "data/link");
    // The target does not exist. Opening this link for writing would create a file outside data,
    // so a missing target must still be followed and judged.
    fs::create_symlink("../outside/new-file", root / "data/dangling");
    // Two links that point at each other have no final target, so a resolver has to give up
    // instead of following them for ever.
    fs::create_symlink("loop-b", root / "data/loop-a");
    fs::create_symlink("loop-a", root / "data/loop-b");
    // Leads out of data into a folder that one test grants at run time, so the same path is
    // refused in one test and admitted in another.
    fs::create_directory_symlink(root / "music", root / "data/music-link");
    fs::create_directory_symlink(root / "real", root / "linked-real");
    // Handed to the matcher as the local data folder, which is what "$APPLOCALDATA" in the scope
    // entries stands for during these tests.
    data = root / "data";
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the loop and the links
  // between folders do no harm here.
  void TearDown() override { fs::remove_all(root); }

  // Empty when admitted, else the error text.
  std::string check(const fs::path& path, const std::vector<const ScopeLists*>& lists,
                    const FsRuntimeScope* runtime = nullptr) {
    // Only ForbiddenPath counts as a refusal. Any other exception leaves this function and fails
    // the test, so an internal error is not mistaken for a correct refusal.
    try {
      requireScopedPath(path, lists, data, runtime);
      return "";
    } catch (const ForbiddenPath& e) {
      return e.what();
    }
  }

  // root is the temporary folder, data the local data folder inside it. Both are set anew for each
  // test.
  fs::path root, data;
};

}  // namespace

// A pattern has to cover the whole text and letter case counts. In "a*b*c" against "aXbYbZc" the
// second star must take "YbZ", so a matcher that stops at the first possible "b" and "c" without
// retrying can go wrong.
TEST(Glob, MatchesStarsAndLiterals) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"*", "", true},           {"*", "anything", true},    {"a*c", "abbbc", true},  {"a*c", "abcd", false},
      {"main", "main", true},    {"main", "main2", false},   {"main", "Main", false}, {"*.flac", "x.flac.mp3", false},
      {"*a*a*", "banana", true}, {"a*b*c", "aXbYbZc", true}, {"", "", true},          {"", "x", false},
  };
  for (auto& c : cases) EXPECT_EQ(globMatches(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
}

// The scope is matched against the canonical path, so this form must name the file that the system
// would really open.
TEST_F(ScopeTree, CanonicalFormFollowsTheSystem) {
  EXPECT_EQ(canonicalForScope(data / ".." / "outside" / "secret"), root / "outside/secret");
  EXPECT_EQ(canonicalForScope(data / "link" / "secret"), root / "outside/secret");
  // data/link leads to root/outside, whose parent is root, so the result is root/data. Striking
  // out "link/.." as text would give data/data instead.
  EXPECT_EQ(canonicalForScope(data / "link" / ".." / "data"), root / "data");  // ".." after a link: its target's parent
  EXPECT_EQ(canonicalForScope(data / "dangling"), root / "outside/new-file");
  // Parts that do not exist yet are kept as written after the existing folder, which lets a caller
  // ask about a file it is about to create.
  EXPECT_EQ(canonicalForScope(data / "new" / "deeper" / "file.txt"), data / "new/deeper/file.txt");
  EXPECT_EQ(canonicalForScope(data / "sub" / "." / "b.txt"), data / "sub/b.txt");
  // Doubled and trailing slashes disappear, so different spellings of one folder compare equal.
  EXPECT_EQ(canonicalForScope(fs::path(data.string() + "//sub/")), data / "sub");
  // A ".." behind a folder that does not exist has no real parent to go to. It is refused rather
  // than worked out from the text.
  EXPECT_THROW(canonicalForScope(data / "new" / ".." / ".." / "outside"), ForbiddenPath);
  EXPECT_THROW(canonicalForScope(data / "loop-a" / "x"), ForbiddenPath);
  EXPECT_THROW(canonicalForScope("relative/path"), ForbiddenPath);
}

// The refused rows try the ways out of data one by one: parent steps, links, a missing folder
// followed by "..", a neighbour that shares the name as prefix, and a relative path.
TEST_F(ScopeTree, FileSystemScopeOfTheLocalDataFolder) {
  const auto readFile = builtInScopes("plugin:fs|read_file");  // command scope and global scope
  const auto readDir = builtInScopes("plugin:fs|read_dir");    // global scope only
  struct Case {
    fs::path path;
    bool admitted;
  };
  const Case cases[] = {
      {data / "a.txt", true},
      {data / "sub/b.txt", true},
      {data / "covers/new/cover.jpg", true},  // not there yet: a file about to be written
      {data, false},                          // "/**" is below the folder, not the folder itself
      {data / "../outside/secret", false},
      {data / "sub/../../outside/secret", false},
      {data / "link/secret", false},
      {data / "dangling", false},
      {data / "music-link/top.flac", false},
      {data / "loop-a", false},
      {data / "new/../../outside/secret", false},
      {fs::path(data.string() + "2") / "x", false},
      {root / "loose.txt", false},
      {"data/a.txt", false},
      {"/etc/passwd", false},
  };
  for (auto& c : cases) {
    // Both commands have to decide alike: the command scope of read_file repeats the path of the
    // global scope and so admits nothing more.
    for (auto* lists : {&readFile, &readDir}) {
      std::string error = check(c.path, *lists);
      EXPECT_EQ(error.empty(), c.admitted) << c.path;
      if (!c.admitted) {
        // The message shows the path as the caller wrote it, not the resolved one. For
        // data/link/secret it does not reveal where the link leads.
        EXPECT_EQ(error, "forbidden path: " + c.path.string());
      }
    }
  }
  // The canonical path is what the caller operates on.
  EXPECT_EQ(requireScopedPath(data / "sub/../a.txt", readFile, data), data / "a.txt");
}

// Runs on one growing run-time scope, so the order matters: later grants are added to the earlier
// ones and none is taken back.
TEST_F(ScopeTree, AllowFolderWidensTheRunTimeScope) {
  const auto lists = builtInScopes("plugin:fs|read_file");
  FsRuntimeScope runtime;
  const fs::path deep = root / "music/a/b/c/track.flac";
  // Checked before the first grant, to show that an empty run-time scope adds nothing and that the
  // later success comes from the grant.
  EXPECT_NE(check(deep, lists, &runtime), "");
  runtime.allow(root / "music", true);
  runtime.allow(root / "music", true);  // twice is harmless
  struct Case {
    fs::path path;
    bool admitted;
  };
  const Case cases[] = {
      {deep, true},
      {root / "music", true},
      {root / "music/top.flac", true},
      {root / "music/new-folder/new.flac", true},
      {data / "music-link/top.flac", true},  // through a link, into the granted folder
      {root / "music2/other.flac", false},   // same prefix, different folder
      {root / "music/../outside/secret", false},
      {root / "loose.txt", false},  // beside the folder
      {root, false},
      {data / "a.txt", true},  // the permission set's own scope still holds
  };
  for (auto& c : cases) EXPECT_EQ(check(c.path, lists, &runtime).empty(), c.admitted) << c.path;

  // A folder that does not exist yet is granted and reachable once it is created.
  runtime.allow(root / "later", true);
  // Asked twice, before and after the folder is created, because resolving a missing path and an
  // existing one must end at the same place.
  EXPECT_TRUE(check(root / "later/x.flac", lists, &runtime).empty());
  fs::create_directories(root / "later");
  EXPECT_TRUE(check(root / "later/x.flac", lists, &runtime).empty());

  // A granted link covers its target; a file grant covers the file alone.
  runtime.allow(root / "linked-real", true);
  // The grant named linked-real but the question names real, so the grant must have been resolved
  // to its target as well.
  EXPECT_TRUE(check(root / "real/file", lists, &runtime).empty());
  // With false only this one path is granted; its neighbour in the same folder stays refused.
  runtime.allow(root / "outside/secret", false);
  EXPECT_TRUE(check(root / "outside/secret", lists, &runtime).empty());
  EXPECT_FALSE(check(root / "outside/other", lists, &runtime).empty());

  // The second text holds a zero byte in the middle. Its length of 8 is passed explicitly below,
  // since a plain conversion would stop after "with" and test a valid name.
  for (const char* bad : {"", "with\0nul"}) {
    try {
      runtime.allow(fs::path(std::string(bad, bad[0] ? 8 : 0)), true);
      ADD_FAILURE() << "accepted a bad path";
    } catch (const std::invalid_argument& e) {
      // Only the start of the message is fixed; what follows may differ between the two bad paths.
      EXPECT_EQ(std::string(e.what()).rfind("invalid glob pattern: ", 0), 0u) << e.what();
    }
  }
}

// A denial is stronger than both sources of permission, the allowed list and a folder granted at
// run time.
TEST_F(ScopeTree, DeniedEntriesWin) {
  ScopeLists lists{{Json{{"path", "$APPLOCALDATA/**"}}}, {Json{{"path", "$APPLOCALDATA/sub/**"}}}};
  FsRuntimeScope runtime;
  // Grants exactly the folder that the list denies. sub/b.txt is then allowed twice over and still
  // has to be refused.
  runtime.allow(data / "sub", true);
  EXPECT_TRUE(check(data / "a.txt", {&lists}, &runtime).empty());
  EXPECT_FALSE(check(data / "sub/b.txt", {&lists}, &runtime).empty());
  // Entries that are not path entries, or name an unknown variable, match nothing.
  ScopeLists odd{{Json{{"url", "*"}}, Json{{"path", "$HOME/**"}}, Json{{"path", 7}}, Json("x")}, {}};
  // Malformed entries must lead to an ordinary refusal. An exception of another type, for example
  // from reading the number 7 as text, would escape check and fail the test.
  EXPECT_FALSE(check(data / "a.txt", {&odd}).empty());
}

TEST_F(ScopeTree, OpenerPathsAreTheLocalDataFolderAndBelow) {
  const auto lists = builtInScopes("plugin:opener|open_path");
  EXPECT_TRUE(check(data, lists).empty());
  EXPECT_TRUE(check(data / "sub", lists).empty());
  EXPECT_FALSE(check(root, lists).empty());
  EXPECT_FALSE(check(data / "link", lists).empty());
}

// Four threads add 50 folders each while also reading, so grants and lookups overlap on one
// object. The result of covers is dropped; only the overlap matters.
TEST_F(ScopeTree, RunTimeScopeIsSharedAcrossThreads) {
  const auto lists = builtInScopes("plugin:fs|read_file");
  FsRuntimeScope runtime;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Thread and loop number make each folder name unique, so no grant repeats another and a
        // lost one cannot be hidden by a duplicate.
        runtime.allow(root / ("granted-" + std::to_string(t) + "-" + std::to_string(i)), true);
        (void)runtime.covers(root / "music");
      }
    });
  // All writers must have ended before the results are read and before runtime and root go out of
  // scope.
  for (auto& t : threads) t.join();
  for (int t = 0; t < 4; ++t)
    EXPECT_TRUE(check(root / ("granted-" + std::to_string(t) + "-49") / "f", lists, &runtime).empty());
}

// The allowed pattern would take each well-formed row, so the refused rows depend either on the
// denied address or on the URL being rejected as malformed.
TEST(UrlScope, HttpReachesEveryServerButThePlaceholder) {
  const auto lists = builtInScopes("plugin:http|fetch");
  struct Case {
    const char* url;
    bool admitted;
  } cases[] = {
      {"http://192.168.1.20:8200/rootDesc.xml", true},
      {"https://musicbrainz.org/ws/2/release?query=x", true},
      {"http://localhost", true},
      {"http://[fe80::1]:49152/desc.xml", true},
      {"http://[fe80::1%25eth0]:49152/desc.xml", true},
      {"HTTP://Example.org/", true},
      {"https://denied.example.com", false},
      {"https://denied.example.com/any/path?q=1", false},
      {"https://DENIED.Example.com:8443/", false},
      {"https://denied.example.com./", false},
      {"https://user:pw@denied.example.com/", false},
      {"https://denied.example.com@elsewhere.org/", true},  // the host is elsewhere.org
      {"http://denied.example.com/", true},                 // the denied entry is the https address
      {"not a url", false},
      {"http://exa mple.org/", false},
      {"http://example.org\\@denied.example.com/", false},
      {"http://%64enied.example.com/", false},
      {"", false},
  };
  // Other spellings of the denied host must not slip through: capitals, a port, a path, a final
  // dot or a user part in front change nothing. An escaped letter or a backslash in the host makes
  // the whole URL invalid, while "%25" before an IPv6 zone is accepted.
  for (auto& c : cases) EXPECT_EQ(urlInScope(c.url, lists), c.admitted) << c.url;
}

TEST(UrlScope, OpenerOpensMailTelephoneAndWebAddresses) {
  const auto lists = builtInScopes("plugin:opener|open_url");
  struct Case {
    const char* url;
    bool admitted;
  } cases[] = {
      {"mailto:someone@example.org", true}, {"tel:+49301234567", true},
      {"http://example.org/page", true},    {"https://example.org:8443/a?b#c", true},
      {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
      {"ftp://example.org/", false},        {"smb://nas/music", false},
      {"korvel://localhost/", false},       {"mailto", false},
  };
  for (auto& c : cases) EXPECT_EQ(urlInScope(c.url, lists), c.admitted) << c.url;
}

// A program is admitted when name, sidecar flag and argument rule of one allowed entry fit
// together and no denied entry matches.
TEST(ProgramScope, NamedSidecarsWithTheirArgumentRule) {
  // the built-in set starts no program through spawn or execute at all
  for (const char* key : {"plugin:shell|spawn", "plugin:shell|execute"})
    EXPECT_FALSE(builtInPermissionSet().admit("main", key)) << key;
  const std::vector<std::string> args = {"-f", "/tmp/minidlna.conf", "-S"};
  // Written by hand, because the built-in set has no program entry to test with. "args" set to
  // true accepts any arguments, none included.
  ScopeLists sidecar{{Json{{"name", "binaries/minidlnad"}, {"sidecar", true}, {"args", true}}}, {}};
  const std::vector<const ScopeLists*> lists{&sidecar};
  EXPECT_TRUE(programInScope("binaries/minidlnad", true, args, lists));
  EXPECT_TRUE(programInScope("binaries/minidlnad", true, {}, lists));
  // The name fits but the sidecar flag does not, so an entry for a sidecar does not also admit an
  // ordinary program of that name.
  EXPECT_FALSE(programInScope("binaries/minidlnad", false, args, lists));
  EXPECT_FALSE(programInScope("binaries/minidlnad2", true, args, lists));
  EXPECT_FALSE(programInScope("/bin/sh", false, {"-c", "id"}, lists));
  // Names are compared as text and not resolved as paths, so a detour to the same file is refused.
  EXPECT_FALSE(programInScope("binaries/../binaries/minidlnad", true, {}, lists));
  // This command is granted without any scope, and an empty list admits no program.
  EXPECT_FALSE(programInScope("binaries/minidlnad", true, {}, builtInScopes("plugin:shell|open")));

  // With "args" set to false only a call without arguments passes; a single "-x" is enough to
  // refuse it.
  ScopeLists noArgs{{Json{{"name", "p"}, {"sidecar", true}, {"args", false}}}, {}};
  EXPECT_TRUE(programInScope("p", true, {}, {&noArgs}));
  EXPECT_FALSE(programInScope("p", true, {"-x"}, {&noArgs}));
  // The denied entry has no "args" member and still matches, so a denial needs only the name and
  // the flag.
  ScopeLists denied{{Json{{"name", "p"}, {"sidecar", true}, {"args", true}}}, {Json{{"name", "p"}, {"sidecar", true}}}};
  EXPECT_FALSE(programInScope("p", true, {}, {&denied}));
}
