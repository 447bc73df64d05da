/*
 * Tests the registration of URL schemes with the desktop and the detection of a sandbox, both of
 * which depend on environment variables. The registration tests point the XDG folders at a scratch
 * folder first, so that xdg-mime reads and writes there and not in the settings of the person
 * running the tests. One test puts its own xdg-mime first in PATH to observe how the program is
 * started. The sandbox test sets and clears its variables directly.
 */
#include "shell/Sandbox.hxx"
#include "shell/SchemeRegistration.hxx"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

using namespace korvel::shell;
namespace fs = std::filesystem;

namespace {
// A scratch XDG_DATA_HOME for xdg-mime, restored afterwards.
struct ScratchDataHome {
  fs::path dir = fs::temp_directory_path() / ("korvel-xdg-" + std::to_string(::getpid()));
  // An unset variable is stored as an empty string, and restore() unsets the variable for an empty
  // string.
  std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  std::string oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ScratchDataHome() {
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "config");
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  static void restore(const char* name, const std::string& value) {
    if (value.empty())
      unsetenv(name);
    else
      setenv(name, value.c_str(), 1);
  }
  ~ScratchDataHome() {
    restore("XDG_DATA_HOME", oldData);
    restore("XDG_CONFIG_HOME", oldConfig);
    fs::remove_all(dir);
  }
};
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(SchemeRegistration, WritesTheEntryAndBecomesTheDefaultHandlerAtEveryStart) {
  ScratchDataHome home;
  auto data = home.dir / "data";
  registerUrlSchemes("org.korvel", "Korvel", data, "/opt/Korvel App/korvel", {"korvel"});
  auto entry = data / "applications/org.korvel-handler.desktop";
  // The path holds a blank, so it has to stand in quotes to remain one argument. %u stays outside
  // them, as the place where the desktop puts the URL.
  EXPECT_NE(slurp(entry).find("Exec=\"/opt/Korvel App/korvel\" %u\n"), std::string::npos);
  EXPECT_NE(slurp(entry).find("MimeType=x-scheme-handler/korvel;\n"), std::string::npos);
  EXPECT_EQ(defaultSchemeHandler("korvel"), "org.korvel-handler.desktop");

  // A second start rewrites the same entry, also when it was changed meanwhile.
  std::ofstream(entry) << "garbage";
  registerUrlSchemes("org.korvel", "Korvel", data, "/opt/Korvel App/korvel", {"korvel"});
  EXPECT_NE(slurp(entry).find("MimeType=x-scheme-handler/korvel;"), std::string::npos);
}

// The desktop's programs run while the window starts: below Korvel's priority, both the
// registration and the query (an xdg-mime of the test's own writes the priority it runs at).
TEST(SchemeRegistration, DesktopProgramsRunBelowTheCallersPriority) {
  ScratchDataHome home;
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  // Linux caps niceness at 19. With a larger sum the program would run at 19 and the exact
  // comparison below could not hold.
  if (own + kDesktopProgramNiceness > 19) GTEST_SKIP() << "the test runs at niceness " << own << " already";
  auto bin = home.dir / "bin";
  fs::create_directories(bin);
  auto seen = home.dir / "niceness";
  // Called without arguments, nice prints the niceness it runs at. The echoed name is the answer
  // that the query expects from xdg-mime.
  std::ofstream(bin / "xdg-mime") << "#!/bin/sh\nnice >> '" << seen.string() << "'\necho org.korvel-handler.desktop\n";
  fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The old PATH stays behind the scratch folder, since the script still needs to find nice.
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"registration",
       [&] { registerUrlSchemes("org.korvel", "Korvel", home.dir / "data", "/opt/korvel", {"korvel"}); }},
      {"query", [] { EXPECT_EQ(defaultSchemeHandler("korvel"), "org.korvel-handler.desktop"); }},
  };
  for (const auto& [name, call] : calls) {
    // The script appends, so the line from the previous call has to go first.
    fs::remove(seen);
    call();
    // The whole file is compared, so a call that ran xdg-mime twice would leave two lines and fail
    // as well.
    EXPECT_EQ(slurp(seen), std::to_string(own + kDesktopProgramNiceness) + "\n") << name;
  }
  setenv("PATH", oldPath.c_str(), 1);
}

TEST(SchemeRegistration, ExecLineQuotesSpecialCharactersAndRefusesLineBreaks) {
  // The path is /a/$b"c%d/korvel. In the entry, the dollar sign and the quote each get two
  // backslashes, because the file format's string escaping is undone before the quoting of the
  // command. The percent sign is doubled, as a single one starts a field code such as %u.
  auto text = desktopEntryText("Korvel", "/a/$b\"c%d/korvel", {"korvel"});
  EXPECT_NE(text.find("Exec=\"/a/\\\\$b\\\\\"c%%d/korvel\" %u"), std::string::npos) << text;
  // A line break in the path would end the Exec line and let the rest be read as a key of its own.
  EXPECT_THROW(desktopEntryText("Korvel", "/a\nExec=evil/korvel", {"korvel"}), std::invalid_argument);
}

TEST(Sandbox, VariableCountsAsSetWhenPresentAndValidUtf8) {
  unsetenv("FLATPAK_ID");
  unsetenv("SNAP");
  EXPECT_FALSE(isSandboxed());
  setenv("FLATPAK_ID", "", 1);
  EXPECT_TRUE(isSandboxed());  // an empty value counts
  unsetenv("FLATPAK_ID");
  setenv("SNAP", "\xff\xfe", 1);
  EXPECT_FALSE(isSandboxed());  // not valid UTF-8: as if unset
  setenv("SNAP", "/snap/korvel/1", 1);
  EXPECT_TRUE(isSandboxed());
  unsetenv("SNAP");
}
