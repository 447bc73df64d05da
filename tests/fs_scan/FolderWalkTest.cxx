#include "commands/fs_scan/FolderWalk.hxx"
#include "commands/fs_scan/Register.hxx"
#include "fs_scan/RunCommand.hxx"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvel;
using namespace korvel::fs_scan;
namespace fs = std::filesystem;

namespace {
class TempTree {
 public:
  TempTree() {
    root_ = fs::temp_directory_path() / ("korvel-walk-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::permissions(root_, fs::perms::all);  // walkable by an unprivileged user
  }
  ~TempTree() {
    std::error_code ec;
    for (auto& p : fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec))
      fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  void file(const std::string& rel) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
  }
  void dir(const std::string& rel) { fs::create_directories(root_ / rel); }
  void openUp() {
    for (auto& p : fs::recursive_directory_iterator(root_))
      if (!p.is_symlink()) fs::permissions(p.path(), fs::perms::all);
  }

 private:
  fs::path root_;
};

std::vector<FolderNode> collect(const std::string& root, ScanSummary* summary = nullptr) {
  std::vector<FolderNode> nodes;
  auto s = walkFolders(root, [&](const FolderNode& n) { nodes.push_back(n); });
  if (summary) *summary = s;
  return nodes;
}

std::set<std::string> titles(const FolderNode& n) {
  std::set<std::string> out;
  for (const auto& i : n.items) out.insert(i.title);
  return out;
}
}  // namespace

TEST(FolderWalk, OneFolderWithOneFileGivesOneReportWithTheRootAsPassed) {
  TempTree t;
  t.file("a.mp3");
  for (std::string root : {t.root().string(), t.root().string() + "/"}) {
    ScanSummary s;
    auto nodes = collect(root, &s);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, root);
    EXPECT_EQ(nodes[0].path, root);
    EXPECT_EQ(nodes[0].title, t.root().filename().string());
    ASSERT_EQ(nodes[0].items.size(), 1u);
    EXPECT_EQ(nodes[0].items[0].title, "a.mp3");
    EXPECT_EQ(nodes[0].items[0].id, t.root().string() + "/a.mp3");  // no doubled separator
    EXPECT_EQ(nodes[0].items[0].path, nodes[0].items[0].id);
    EXPECT_EQ(s.totalFolders, 1u);
    EXPECT_EQ(s.totalFiles, 1u);
  }
}

// Nested folders, hidden files, folders named like audio files, links to folders, a cycle of
// links and a broken link: the reports, their contents and their pre-order. The link to a folder
// of the tree is not a second report of it.
TEST(FolderWalk, NestedTreeIsReportedDepthFirstPreOrderWithLinksFollowedOnce) {
  TempTree t;
  t.file("top.flac");
  t.file("cover.jpg");
  t.file("1/one.mp3");
  t.file("1/.hidden.ogg");
  t.file("1/.flac");
  t.file("1/flac");
  t.file("1/x/deep.opus");
  t.file("1/x/y/deeper.WAV");
  t.file("2/two.m4a");
  t.file("2/live.mp3/inside.ape");
  t.dir("empty/sub");
  t.file("only-subs/a/b.wv");
  t.file("other/linked.aac");
  fs::create_directory_symlink(t.root() / "1", t.root() / "1/x/y/loop");  // cycle back up
  fs::create_directory_symlink(t.root() / "other", t.root() / "2/link");  // link to another folder
  fs::create_symlink(t.root() / "missing", t.root() / "2/broken.mp3");    // counts as a file

  ScanSummary s;
  auto nodes = collect(t.root().string(), &s);
  const std::string r = t.root().string();
  std::map<std::string, std::set<std::string>> got;
  for (const auto& n : nodes) {
    EXPECT_TRUE(got.emplace(n.id, titles(n)).second) << "reported twice: " << n.id;
    EXPECT_EQ(n.id, n.path);
    EXPECT_FALSE(n.items.empty());
    for (const auto& i : n.items) EXPECT_EQ(i.id, n.id + "/" + i.title);
  }
  std::map<std::string, std::set<std::string>> want = {
      {r, {"top.flac"}},
      {r + "/1", {"one.mp3", ".hidden.ogg"}},
      {r + "/1/x", {"deep.opus"}},
      {r + "/1/x/y", {"deeper.WAV"}},
      {r + "/2", {"two.m4a", "broken.mp3"}},
      {r + "/2/live.mp3", {"inside.ape"}},
      {r + "/only-subs/a", {"b.wv"}},
      {r + "/other", {"linked.aac"}},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(s.totalFolders, nodes.size());
  EXPECT_EQ(s.totalFiles, 10u);
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes[0].id, r);
  EXPECT_EQ(nodes[0].title, t.root().filename().string());

  // Pre-order: every report's subtree follows it as one unbroken block.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::string prefix = nodes[i].id + "/";
    std::size_t j = i + 1;
    while (j < nodes.size() && nodes[j].id.rfind(prefix, 0) == 0) ++j;
    for (std::size_t k = j; k < nodes.size(); ++k)
      EXPECT_NE(nodes[k].id.rfind(prefix, 0), 0u) << nodes[k].id << " is apart from " << nodes[i].id;
  }
}

// A folder reached through several links (a sibling album linked twice, a link to a link, a
// link to a folder outside the tree) is read once, by its real path when that lies in the tree;
// a file with several names in one folder is one item; a folder outside the tree reached only
// by a link is still read, after the real tree.
TEST(FolderWalk, FolderReachedByLinksIsReadOnceAndAFileOncePerFolder) {
  TempTree t;
  const std::string r = t.root().string();
  t.file("tree/Artist/Album/01.flac");
  t.file("tree/Artist/Album/02.flac");
  t.file("outside/Far/03.mp3");
  fs::create_directory_symlink(t.root() / "tree/Artist/Album", t.root() / "tree/Album link");
  fs::create_directory_symlink(t.root() / "tree/Album link", t.root() / "tree/Artist/link to link");
  fs::create_directory_symlink(t.root() / "tree/Artist/Album", t.root() / "tree/Artist/Album/self");
  fs::create_directory_symlink(t.root() / "outside/Far", t.root() / "tree/Far link");
  fs::create_directory_symlink(t.root() / "outside/Far", t.root() / "tree/Artist/Far again");
  fs::create_symlink(t.root() / "tree/Artist/Album/01.flac", t.root() / "tree/Artist/Album/01 again.flac");
  fs::create_hard_link(t.root() / "tree/Artist/Album/02.flac", t.root() / "tree/Artist/Album/02 hard.flac");

  ScanSummary s;
  auto nodes = collect(r + "/tree", &s);
  std::map<std::string, std::size_t> items;
  for (const auto& n : nodes) EXPECT_TRUE(items.emplace(n.id, n.items.size()).second) << "reported twice: " << n.id;
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(items.count(r + "/tree/Artist/Album"), 1u);
  EXPECT_EQ(items[r + "/tree/Artist/Album"], 2u);
  // the one path of Far is whichever of its two links came first
  const std::string far = nodes[1].id;
  EXPECT_TRUE(far == r + "/tree/Far link" || far == r + "/tree/Artist/Far again") << far;
  EXPECT_EQ(nodes[0].id, r + "/tree/Artist/Album");
  EXPECT_EQ(s.totalFolders, 2u);
  EXPECT_EQ(s.totalFiles, 3u);
  EXPECT_TRUE(s.problems.empty());
}

// The ingestion that follows a scan takes each folder's items from the scan's own reports instead
// of listing the folder again: a folder listed alone must give exactly the items the tree walk
// gave it, in the same order, whatever the folder holds (many files, other files, disc
// subfolders, links to files and folders, a second hard link, a name that is not UTF-8).
TEST(FolderWalk, EachFolderListedAloneGivesTheTreeWalksItemsInTheSameOrder) {
  TempTree t;
  const std::string r = t.root().string();
  for (int i = 40; i > 0; --i) t.file("Artist/Album/" + std::to_string(i) + " Track.flac");
  t.file("Artist/Album/cover.jpg");
  t.file("Artist/Album/notes.txt");
  t.file("Artist/Album/bad\xFF.mp3");
  t.file("Artist/Split/CD1/01.mp3");
  t.file("Artist/Split/CD1/02.mp3");
  t.file("Artist/Split/CD2/01.ogg");
  t.file("Artist/Split/booklet.mp3");
  t.file("outside/Far/03.opus");
  t.file("outside/Far/04.m4a");
  fs::create_directory_symlink(t.root() / "outside/Far", t.root() / "Artist/Far link");
  fs::create_symlink(t.root() / "Artist/Album/1 Track.flac", t.root() / "Artist/Album/again.flac");
  fs::create_symlink(t.root() / "outside/Far/03.opus", t.root() / "Artist/Split/CD2/borrowed.opus");
  fs::create_hard_link(t.root() / "Artist/Album/2 Track.flac", t.root() / "Artist/Album/2 hard.flac");

  auto tree = collect(r + "/Artist");
  ASSERT_EQ(tree.size(), 5u);  // Album, Split, CD1, CD2, Far (through its link)
  for (const auto& node : tree) {
    std::vector<FolderNode> alone;
    walkFolders(
        node.id, [&](const FolderNode& n) { alone.push_back(n); }, WalkDepth::FolderOnly);
    ASSERT_EQ(alone.size(), 1u) << node.id;
    EXPECT_EQ(alone[0].id, node.id);
    EXPECT_EQ(alone[0].title, node.title);
    EXPECT_EQ(alone[0].path, node.path);
    auto fields = [](const FolderNode& n) {
      std::vector<std::string> out;
      for (const auto& item : n.items) out.push_back(item.id + "|" + item.title + "|" + item.path);
      return out;
    };
    EXPECT_EQ(fields(alone[0]), fields(node)) << node.id;
  }
}

TEST(FolderWalk, TreeWithoutAudioSendsNothingAndCountsZero) {
  TempTree t;
  t.file("a/readme.txt");
  ScanSummary s{7, 7};
  EXPECT_TRUE(collect(t.root().string(), &s).empty());
  EXPECT_EQ(s.totalFolders, 0u);
  EXPECT_EQ(s.totalFiles, 0u);
}

// A name that is not valid UTF-8 cannot be opened again under its text: it is listed as a
// problem by its path (U+FFFD in place of the bad bytes), never reported as an item or folder,
// and never dropped without a word.
TEST(FolderWalk, InvalidUtf8NamesAreListedAsProblemsNotReported) {
  TempTree t;
  t.file("bad\xFF.mp3");
  t.file("good.mp3");
  t.file("d\xFE/ok.flac");
  t.file("notes\xFF.txt");
  ScanSummary s;
  auto nodes = collect(t.root().string(), &s);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(titles(nodes[0]), (std::set<std::string>{"good.mp3"}));
  std::set<std::pair<std::string, std::string>> problems;
  for (const auto& p : s.problems) problems.insert({p.path, p.message});
  const std::string why = "The name is not valid UTF-8; rename it to read it";
  EXPECT_EQ(problems, (std::set<std::pair<std::string, std::string>>{{t.root().string() + "/bad\xEF\xBF\xBD.mp3", why},
                                                                     {t.root().string() + "/d\xEF\xBF\xBD", why}}));
}

// Runs as an unprivileged user (tests run as root, who may read anything): a folder that cannot
// be listed is listed as a problem with the system's text and the rest of the tree is walked; a
// root that cannot be listed fails the walk.
TEST(FolderWalk, UnreadableFolderIsAProblemAndTheRestOfTheTreeIsWalked) {
  TempTree t;
  t.file("a.mp3");
  t.file("1 locked/b.mp3");
  t.file("2 open/c.mp3");
  t.openUp();
  fs::permissions(t.root() / "1 locked", fs::perms::none);

  int pipeFd[2];
  ASSERT_EQ(::pipe(pipeFd), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipeFd[0]);
    std::string out;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      out = "setuid failed";
    else {
      try {
        auto s = walkFolders(t.root().string(), [&](const FolderNode& n) { out += "report " + n.id + "\n"; });
        for (const auto& p : s.problems) out += "problem " + p.path + ": " + p.message + "\n";
        walkFolders((t.root() / "1 locked").string(), [](const FolderNode&) {});
        out += "no error";
      } catch (const FolderWalkError& e) {
        out += std::string("error ") + e.what();
      }
    }
    (void)!::write(pipeFd[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  std::string out;
  char buf[1024];
  for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFd[0]);
  ::waitpid(pid, nullptr, 0);
  // the listing order of the two subfolders is the file system's
  const std::string root = t.root().string();
  EXPECT_NE(out.find("report " + root + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("report " + root + "/2 open\n"), std::string::npos) << out;
  EXPECT_NE(out.find("problem " + root + "/1 locked: Permission denied (os error 13)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("b.mp3"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("error Permission denied (os error 13)")) << out;
}

TEST(ScanFilesystemCommand, SendsReportsOnTheChannelAndAnswersTheSummaryOrTheErrorText) {
  TempTree t;
  t.file("a/x.mp3");
  t.file("a/y.mp3");
  t.file("b/z.flac");
  t.file("plain.txt");
  shell::CommandTable table;
  registerFsScanCommands(table);
  shell::Runtime runtime(2, 2);
  auto channel = std::make_shared<korvel::testing::CollectingChannel>();

  auto ok = korvel::testing::runCommand(table, runtime, "scan_filesystem",
                                        {{"rootPath", t.root().string()}, {"onEvent", "__CHANNEL__:0"}}, {channel});
  ASSERT_TRUE(ok.ok) << ok.value;
  EXPECT_EQ(ok.value, (shell::Json{{"total_folders", 2}, {"total_files", 3}, {"problems", shell::Json::array()}}));
  auto messages = channel->messages();
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& m : messages) {
    EXPECT_EQ(m.size(), 4u);
    EXPECT_EQ(m["id"], m["path"]);
    EXPECT_TRUE(m["items"].is_array());
  }

  struct Case {
    shell::Json args;
    std::string error;
  } failures[] = {
      {{{"rootPath", (t.root() / "nope").string()}, {"onEvent", "__CHANNEL__:0"}},
       "No such file or directory (os error 2)"},
      {{{"rootPath", (t.root() / "plain.txt").string()}, {"onEvent", "__CHANNEL__:0"}},
       "Not a directory (os error 20)"},
      {{{"rootPath", ""}, {"onEvent", "__CHANNEL__:0"}}, "No such file or directory (os error 2)"},
  };
  for (const auto& c : failures) {
    auto r = korvel::testing::runCommand(table, runtime, "scan_filesystem", c.args, {channel});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error);
  }
  auto missing = korvel::testing::runCommand(table, runtime, "scan_filesystem", {{"rootPath", "/"}}, {channel});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("onEvent"), std::string::npos);
  EXPECT_EQ(channel->messages().size(), 2u);  // failed runs sent nothing
}

// One folder's items, as an album folder's ingestion asks for them: the folder's own audio files
// only, nothing of its subfolders or of folders linked into it, however large the tree below.
TEST(ScanFilesystemCommand, NotRecursiveListsOnlyTheFolderItself) {
  TempTree t;
  t.file("album/01.flac");
  t.file("album/02.mp3");
  t.file("album/notes.txt");
  t.file("album/CD2/01.flac");
  t.file("album/bonus/deep/x.ogg");
  t.file("elsewhere/y.mp3");
  fs::create_directory_symlink(t.root() / "elsewhere", t.root() / "album/linked");
  t.file("empty-top/sub/z.mp3");
  shell::CommandTable table;
  registerFsScanCommands(table);
  shell::Runtime runtime(2, 2);

  struct Case {
    std::string folder;
    shell::Json recursive;  // null: not given
    std::vector<std::string> reported;
    int files;
  } cases[] = {
      {"album", false, {"album"}, 2},
      {"empty-top", false, {}, 0},
      {"album", true, {"album", "album/CD2", "album/bonus/deep", "album/linked"}, 5},
      {"album", nullptr, {"album", "album/CD2", "album/bonus/deep", "album/linked"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " recursive " + c.recursive.dump());
    auto channel = std::make_shared<korvel::testing::CollectingChannel>();
    shell::Json args{{"rootPath", (t.root() / c.folder).string()}, {"onEvent", "__CHANNEL__:0"}};
    if (!c.recursive.is_null()) args["recursive"] = c.recursive;
    auto r = korvel::testing::runCommand(table, runtime, "scan_filesystem", args, {channel});
    ASSERT_TRUE(r.ok) << r.value;
    std::vector<std::string> reported;
    for (const auto& m : channel->messages())
      reported.push_back(fs::path(m["path"].get<std::string>()).lexically_relative(t.root()).string());
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(r.value["total_files"], c.files);
  }
  auto bad =
      korvel::testing::runCommand(table, runtime, "scan_filesystem",
                                  {{"rootPath", t.root().string()}, {"onEvent", "__CHANNEL__:0"}, {"recursive", "no"}},
                                  {std::make_shared<korvel::testing::CollectingChannel>()});
  EXPECT_FALSE(bad.ok);
}
