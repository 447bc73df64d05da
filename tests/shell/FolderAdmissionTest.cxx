/*
 * Checks which folders a FolderAdmission lets through, using a throwaway home folder on the real
 * file system. Each test builds a Home, takes an admission over its data and config folders and
 * its list file, records choices, and then asks admitted() about single paths. A second admission
 * built on the same list file plays the part of the program's next run.
 */
#include "shell/FolderAdmission.hxx"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using korvel::shell::FolderAdmission;
using korvel::shell::FolderRefused;

namespace {
struct Home {
  // The process id and the running test's name keep parallel test programs and tests apart. The
  // name is read from the current test, so a Home can only be built inside one. root has to stay
  // the first member, because the paths below are initialised from it in declaration order.
  fs::path root = fs::temp_directory_path() / ("korvel-admission-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path data = root / ".local/share/org.korvel";
  fs::path config = root / ".config/org.korvel";
  fs::path music = root / "music";
  fs::path list = config / "chosen-folders.json";
  Home() {
    // A folder left behind by an earlier process with the same id would otherwise bring its old
    // list file along.
    fs::remove_all(root);
    for (const auto& p : {data, config, music / "album", root / "other"}) fs::create_directories(p);
  }
  ~Home() { fs::remove_all(root); }
  FolderAdmission admission() const { return FolderAdmission({data, config}, list); }
  void remembered(const std::string& json) const { std::ofstream(list) << json; }
};

// FolderRefused alone counts as a refusal. Any other exception passes through and fails the test
// instead of looking like a closed folder.
bool admitted(FolderAdmission& a, const fs::path& p) {
  try {
    a.check(p);
    return true;
  } catch (const FolderRefused&) {
    return false;
  }
}
}  // namespace

TEST(FolderAdmission, OnlyChosenFoldersAndWhatTheyHoldOpen) {
  Home home;
  // The list exists here but holds nothing, unlike in the next test, which starts without the
  // file.
  home.remembered("[]");
  auto a = home.admission();
  EXPECT_FALSE(admitted(a, home.music)) << "not chosen yet";
  a.recordChosen(home.music);
  struct Case {
    fs::path path;
    bool open;
  } cases[] = {
      {home.music, true},
      {home.music / "album", true},
      {home.music / "album/../album", true},
      {home.root / "other", false},
      {home.music / "../other", false},
      {"/", false},
      {"/etc", false},
      {"/usr/share", false},
      {home.root, false},  // holds Korvel's own folders
      {home.data, false},
      {home.config / "sub", false},
      {"relative/music", false},
  };
  for (const auto& c : cases) EXPECT_EQ(admitted(a, c.path), c.open) << c.path;
  // The choice is remembered for the next run.
  auto next = home.admission();
  // next has had no recordChosen call of its own, so it can know the music folder only from what
  // was stored.
  EXPECT_TRUE(admitted(next, home.music / "album"));
  EXPECT_FALSE(admitted(next, home.root / "other"));
}

TEST(FolderAdmission, AProfileWithoutAListOpensNothingUnchosen) {
  Home home;
  fs::create_directories(home.root / ".ssh");
  std::ofstream(home.root / ".bashrc") << "";
  {
    auto first = home.admission();
    for (const auto& path : {home.music, home.root / ".ssh", home.root / ".bashrc", home.root / "other"})
      EXPECT_FALSE(admitted(first, path)) << path;
  }
  EXPECT_FALSE(fs::exists(home.list)) << "nothing was adopted";
  auto next = home.admission();
  EXPECT_FALSE(admitted(next, home.music));
  next.recordChosen(home.music);
  EXPECT_TRUE(admitted(next, home.music / "album"));
}

TEST(FolderAdmission, HiddenFoldersOfTheHomeFolderNeverOpenEvenWhenChosen) {
  Home home;
  for (auto sub : {".ssh", ".music/album", "music/.hidden"}) fs::create_directories(home.root / sub);
  std::ofstream(home.root / ".bashrc") << "";
  FolderAdmission a({home.data, home.config}, home.list, home.root);
  // Recording a hidden entry raises nothing. The refusal comes later, when check() is asked about
  // the path.
  for (auto chosen : {".ssh", ".music", ".bashrc", "music"}) a.recordChosen(home.root / chosen);
  struct Case {
    fs::path path;
    bool open;
  } cases[] = {
      {home.root / ".ssh", false},    {home.root / ".ssh/../.ssh", false}, {home.root / "music/../.ssh", false},
      {home.root / ".bashrc", false}, {home.root / ".music/album", false}, {home.music, true},
      {home.music / ".hidden", true},  // inside a chosen library: only the home's own are hidden
  };
  for (const auto& c : cases) EXPECT_EQ(admitted(a, c.path), c.open) << c.path;
  // The link has a plain name and lies inside the chosen music folder, so only its target, .ssh,
  // can be the ground for refusing it.
  fs::create_directory_symlink(home.root / ".ssh", home.music / "keys");
  EXPECT_FALSE(admitted(a, home.music / "keys")) << "a link is followed before the check";
}
