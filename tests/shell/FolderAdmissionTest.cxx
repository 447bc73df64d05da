#include "shell/FolderAdmission.hxx"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using korvel::shell::FolderAdmission;
using korvel::shell::FolderRefused;

namespace {
struct Home {
  fs::path root = fs::temp_directory_path() / ("korvel-admission-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path data = root / ".local/share/org.korvel";
  fs::path config = root / ".config/org.korvel";
  fs::path music = root / "music";
  fs::path list = config / "chosen-folders.json";
  Home() {
    fs::remove_all(root);
    for (const auto& p : {data, config, music / "album", root / "other"}) fs::create_directories(p);
  }
  ~Home() { fs::remove_all(root); }
  FolderAdmission admission() const { return FolderAdmission({data, config}, list); }
  void remembered(const std::string& json) const { std::ofstream(list) << json; }
};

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
  EXPECT_TRUE(admitted(next, home.music / "album"));
  EXPECT_FALSE(admitted(next, home.root / "other"));
}

TEST(FolderAdmission, AProfileWithoutAListAdoptsItsLibraryFoldersOnce) {
  Home home;
  {
    auto first = home.admission();
    EXPECT_TRUE(admitted(first, home.music));
    EXPECT_FALSE(admitted(first, "/etc")) << "forbidden folders stay refused while adopting";
    EXPECT_FALSE(admitted(first, home.data));
  }
  ASSERT_TRUE(fs::exists(home.list));
  auto next = home.admission();
  EXPECT_TRUE(admitted(next, home.music));
  EXPECT_FALSE(admitted(next, home.root / "other")) << "a later run adopts nothing more";
}
