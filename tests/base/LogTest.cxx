/*
 * Checks the log from the level filter and the line format to the file that is replaced when full,
 * and then all of them together behind the logging functions. The sink tests install a
 * process-wide sink with initWith, log through the free functions and read the file back. They end
 * by installing a null file, so that later tests do not write into a removed directory. Each file
 * test works in a directory of its own.
 */
#include "base/Log.hxx"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace korvel::log;
namespace fs = std::filesystem;

namespace {
fs::path tempDir() {
  // The process id and test name keep parallel runs and different tests apart; leftovers under the
  // same name are removed first.
  auto dir = fs::temp_directory_path() / ("korvel-log-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  return dir;
}
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(LogFilter, PerTargetLevelsCoverTargetsBeneathButNotPrefixes) {
  // Pairs such as Info and Warn for the same target show where its threshold lies, while the
  // korvel and dbus cases fall under the general level.
  auto f = LevelFilter::standard();
  struct Case {
    Level level;
    const char* target;
    bool written;
  } cases[] = {
      {Level::Info, "libsmbclient", false},
      {Level::Info, "libsmbclient::session", false},
      {Level::Warn, "libsmbclient", true},
      {Level::Warn, "libsmbclient::session", true},
      {Level::Info, "libsmbclientx", true},  // same letters, no "::": general level
      {Level::Info, "libcurl::connection::pool", false},
      {Level::Info, "korvel::smb", true},
      {Level::Debug, "korvel::smb", false},
      {Level::Debug, "webview:hooks.client.ts:12", false},
      {Level::Info, "webview:hooks.client.ts:12", true},
      {Level::Error, "dbus", true},
  };
  for (auto& c : cases) EXPECT_EQ(f.passes(c.level, c.target), c.written) << c.target;
}

TEST(LogFormat, LineCarriesLevelAndMessageOnly) {
  EXPECT_EQ(formatLine(Level::Info, "HOOK BOOT |"), "Korvel | [INFO] HOOK BOOT |");
  EXPECT_EQ(formatLine(Level::Warn, "x"), "Korvel | [WARN] x");
  // An empty message still leaves the space after the level.
  EXPECT_EQ(formatLine(Level::Trace, ""), "Korvel | [TRACE] ");
}

TEST(LogFile, FullFileIsReplacedBeforeTheLineThatWouldOverflowIt) {
  auto dir = tempDir();
  auto path = dir / "logs" / "Korvel.log";
  {
    RotatingFile f(path);
    f.write(std::string(39989, 'a') + "\n");  // 39,990 bytes
    EXPECT_EQ(fs::file_size(path), 39990u);
    f.write(std::string(19, 'b') + "\n");  // 20 more would make 40,010
  }
  // Only the new line is left: the old bytes are dropped from this path, and the line that did not
  // fit is not split.
  EXPECT_EQ(slurp(path), std::string(19, 'b') + "\n");
  fs::remove_all(dir);
}

TEST(LogFile, ExactlyFullAtStartIsBegunAnewAndOverlongLineIsWrittenWhole) {
  auto dir = tempDir();
  auto path = dir / "Korvel.log";
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so all 40,000 bytes are on disk
  // before RotatingFile opens the path.
  std::ofstream(path, std::ios::binary) << std::string(40000, 'x');
  RotatingFile f(path);
  // Reaching the limit exactly already counts as full at opening, so the file starts again at
  // zero.
  EXPECT_EQ(f.size(), 0u);
  EXPECT_EQ(fs::file_size(path), 0u);
  std::string huge(50000, 'y');
  // 50,000 letters and the newline exceed the limit even in an empty file, so the line is kept
  // whole at 50,001 bytes.
  f.write(huge + "\n");
  EXPECT_EQ(fs::file_size(path), 50001u);
  f.write("z\n");  // the oversized file is replaced by the next line
  EXPECT_EQ(slurp(path), "z\n");
  fs::remove_all(dir);
}

TEST(LogSink, WritesFilteredRecordsToTheFile) {
  auto dir = tempDir();
  auto path = dir / "Korvel.log";
  initWith(LevelFilter::standard(), std::make_unique<RotatingFile>(path), false);
  info("korvel::smb", "SMB PROXY | Request | library_id=a path=b");
  // Info lies below the Warn that this target needs, and the debug line after it lies below the
  // general level.
  info("libsmbclient", "dropped");
  debug("korvel", "dropped too");
  error("webview:loc", "boom");
  // The targets passed to info and error decide the filtering but do not appear in the lines.
  EXPECT_EQ(slurp(path), "Korvel | [INFO] SMB PROXY | Request | library_id=a path=b\nKorvel | [ERROR] boom\n");
  initWith(LevelFilter::standard(), nullptr, false);
  fs::remove_all(dir);
}

TEST(LogSecrets, RegisteredSecretsAndPairingCodesNeverReachTheFile) {
  auto dir = tempDir();
  auto path = dir / "logs" / "Korvel.log";
  initWith(LevelFilter::standard(), std::make_unique<RotatingFile>(path), false);
  const std::string secret = "0123456789abcdef0123456789abcdef";
  // Registered before the first line is logged, since the lines below are expected to reach the
  // file already blanked.
  redact(secret);
  redact("short");  // too short to blank without garbling other words
  info("webview:boot", "NATIVE BOOT | SMB Proxy started | http://192.168.1.20:41236/" + secret);
  info("webview:queue", R"({"proxyUrl":"http://192.168.1.20:41236/)" + secret + "/smb/lib/a.flac\"}");
  info("webview:sync", "SYNC | src http://192.168.1.30:41237/sync-database?code=4821&x=1");
  // Near misses for the code rule: here "code=" follows a space and not a "?", and "codec" merely
  // begins with the same letters.
  info("webview:sync", "a header X: y code=77 stays, as does ?codec=flac");
  info("webview:sync", "short words stay");
  auto text = slurp(path);
  // Searches the whole file, so it covers the secret both in the plain URL and inside the JSON
  // text.
  EXPECT_EQ(text.find(secret), std::string::npos) << text;
  EXPECT_EQ(text.find("4821"), std::string::npos) << text;
  EXPECT_NE(text.find("http://192.168.1.20:41236/[secret]/smb/lib/a.flac"), std::string::npos) << text;
  EXPECT_NE(text.find("sync-database?code=[code]&x=1"), std::string::npos) << text;
  EXPECT_NE(text.find("code=77 stays, as does ?codec=flac"), std::string::npos) << text;
  EXPECT_NE(text.find("short words stay"), std::string::npos) << text;
  initWith(LevelFilter::standard(), nullptr, false);
  fs::remove_all(dir);
}
