// read_smb_windows and the reader processes behind it, against the real Samba server.
#include "commands/smb_scan/Register.hxx"
#include "commands/smb_scan/SmbWindows.hxx"
#include "fs_scan/RunCommand.hxx"
#include "smb_scan/SmbFixture.hxx"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvel;
using namespace korvel::smb_scan;
using korvel::testing::SambaServer;
using korvel::testing::SmbFixture;
using shell::Json;
namespace fs = std::filesystem;

namespace {
std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One file of an answer: its size and windows, or its failure's text.
struct FileAnswer {
  bool ok = false;
  std::uint64_t size = 0;
  std::vector<std::string> windows;
  std::string failure;
};

std::vector<FileAnswer> parseAnswer(const Json& value) {
  const auto& b = value.get_binary();
  std::string bytes(b.begin(), b.end());
  std::size_t at = 0;
  auto take = [&](std::size_t n) {
    if (at + n > bytes.size()) throw std::runtime_error("the answer is too short");
    std::string part = bytes.substr(at, n);
    at += n;
    return part;
  };
  auto number = [&](int width) {
    std::string part = take(static_cast<std::size_t>(width));
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(part[static_cast<std::size_t>(i)]);
    return v;
  };
  std::vector<FileAnswer> files(number(4));
  for (auto& file : files) {
    file.ok = take(1)[0] == 1;
    if (!file.ok) {
      file.failure = take(number(4));
      continue;
    }
    file.size = number(8);
    for (auto n = number(4); n > 0; --n) file.windows.push_back(take(number(4)));
  }
  EXPECT_EQ(at, bytes.size());
  return files;
}

// The head and tail as the tag reader's local windows lay them out: the first `head` bytes, then
// the last `tail` bytes but none the head holds.
std::vector<std::string> headAndTail(const std::string& file, std::size_t head, std::size_t tail) {
  std::string first = file.substr(0, std::min(head, file.size()));
  std::size_t tailStart = std::max(first.size(), file.size() > tail ? file.size() - tail : 0);
  return {first, file.substr(tailStart)};
}

bool reaped(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class SmbWindows : public ::testing::Test {
 protected:
  SmbWindows() : fx(SmbFixture::get()), runtime(2, 4), state(SmbState::create()) {
    registerSmbCommands(table, state);
    root = fx.scratch() / "files/windows";
    fs::create_directories(root / "Album");
    korvel::testing::writePatternFile(root / "Album/01 small.flac", 3000);
    korvel::testing::writePatternFile(root / "Album/02 large.mp3", 70000);
    korvel::testing::writePatternFile(root / "Album/03 exact.ogg", 5120);
    std::ofstream(root / "Album/04 empty.wav", std::ios::binary);
    std::ofstream(root / "Album/cover.jpg", std::ios::binary) << "picture";
    fs::create_directories(root / "Album/folder.mp3");
    korvel::testing::shell("chmod -R a+rX '" + fx.scratch().string() + "/files'");
  }
  korvel::testing::CommandOutcome run(const std::string& name, Json args) {
    return korvel::testing::runCommand(table, runtime, name, std::move(args));
  }
  void registerLibrary(const std::string& id, const std::string& share, const std::string& user = "",
                       const std::string& password = "") {
    auto r = run("register_smb_credentials", {{"libraryId", id},
                                              {"host", "127.0.0.1"},
                                              {"port", fx.a().port()},
                                              {"share", share},
                                              {"username", user},
                                              {"password", password}});
    ASSERT_TRUE(r.ok) << r.value;
  }

  SmbFixture& fx;
  shell::Runtime runtime;
  // made after the runtime, so ended before it: its reader processes end with the test
  std::shared_ptr<SmbState> state;
  shell::CommandTable table;
  fs::path root;
};
}  // namespace

TEST_F(SmbWindows, EachFileAnswersItsWindowsAsTheFileHoldsThemOrFailsAlone) {
  registerLibrary("L", "files");
  const Json headTail = Json::array({Json::array({0, 4096}), Json::array({-1024, 1024})});
  struct Case {
    const char* path;
    Json windows;
    std::vector<std::string> expected;  // empty with a failure
    std::string failure;                // a prefix of the failure's text
  };
  const std::string small = contentsOf(root / "Album/01 small.flac");
  const std::string large = contentsOf(root / "Album/02 large.mp3");
  const std::string exact = contentsOf(root / "Album/03 exact.ogg");
  const std::vector<Case> cases = {
      {"windows/Album/01 small.flac", headTail, headAndTail(small, 4096, 1024), ""},
      {"windows/Album/02 large.mp3", headTail, headAndTail(large, 4096, 1024), ""},
      {"windows/Album/03 exact.ogg", headTail, headAndTail(exact, 4096, 1024), ""},
      {"windows/Album/04 empty.wav", headTail, {"", ""}, ""},
      // a read beyond the windows, one that runs past the end, one wholly past it
      {"windows/Album/02 large.mp3",
       Json::array({Json::array({40000, 20000}), Json::array({69990, 100}), Json::array({80000, 10})}),
       {large.substr(40000, 20000), large.substr(69990), ""},
       ""},
      // a tail larger than the file gives what the head did not
      {"windows/Album/01 small.flac", Json::array({Json::array({0, 1000}), Json::array({-8192, 8192})}),
       headAndTail(small, 1000, 8192), ""},
      {"windows/Album/05 missing.mp3", headTail, {}, "Object Name Not Found"},
      {"windows/Album/folder.mp3", headTail, {}, "File Is A Directory"},
      {"windows/Album/cover.jpg", headTail, {}, "Not an audio file"},
      {"windows/../music/a.mp3", headTail, {}, "Invalid path"},
      {"windows/Album/x:stream.mp3", headTail, {}, "Invalid path"},
  };
  Json files = Json::array();
  for (const auto& c : cases) files.push_back({{"path", c.path}, {"windows", c.windows}});
  // twice: the second call is served by the processes the first one started
  for (int call = 0; call < 2; ++call) {
    auto r = run("read_smb_windows", {{"libraryId", "L"}, {"files", files}});
    ASSERT_TRUE(r.ok) << r.value;
    auto answers = parseAnswer(r.value);
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto& c = cases[i];
      const auto& a = answers[i];
      if (!c.failure.empty()) {
        EXPECT_FALSE(a.ok) << c.path;
        EXPECT_EQ(a.failure.rfind(c.failure, 0), 0u) << c.path << ": " << a.failure;
        continue;
      }
      ASSERT_TRUE(a.ok) << c.path << ": " << a.failure;
      EXPECT_EQ(a.size, fs::file_size(root / std::string(c.path).substr(8))) << c.path;
      EXPECT_EQ(a.windows, c.expected) << c.path;
    }
  }
}

TEST_F(SmbWindows, TheCallFailsForAnUnknownLibraryOrBadWindowsAndFilesFailForARefusedLogon) {
  registerLibrary("U", "members", SambaServer::kUser, SambaServer::kPassword);
  registerLibrary("W", "members", SambaServer::kUser, "wrong");
  const Json file = {{"path", "a.mp3"}, {"windows", Json::array({Json::array({0, 5})})}};
  auto user = run("read_smb_windows", {{"libraryId", "U"}, {"files", Json::array({file})}});
  ASSERT_TRUE(user.ok) << user.value;
  EXPECT_EQ(parseAnswer(user.value).at(0).windows, std::vector<std::string>{"audio"});

  auto wrong = run("read_smb_windows", {{"libraryId", "W"}, {"files", Json::array({file, file})}});
  ASSERT_TRUE(wrong.ok) << wrong.value;
  for (const auto& a : parseAnswer(wrong.value)) {
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.failure, "SMB connect failed: Access Denied (0xc0000022)");
  }
  // registered anew with the right password: new processes log on with it
  registerLibrary("W", "members", SambaServer::kUser, SambaServer::kPassword);
  auto right = run("read_smb_windows", {{"libraryId", "W"}, {"files", Json::array({file})}});
  ASSERT_TRUE(right.ok) << right.value;
  EXPECT_TRUE(parseAnswer(right.value).at(0).ok);

  auto unknown = run("read_smb_windows", {{"libraryId", "nobody"}, {"files", Json::array({file})}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value.at("message"), "Unknown library");
  const Json badFiles[] = {
      Json::array({{{"path", "a.mp3"}, {"windows", Json::array()}}}),
      Json::array({{{"path", "a.mp3"}, {"windows", Json::array({Json::array({0, 5 << 20})})}}}),
      Json::array({{{"path", "a.mp3"}, {"windows", Json::array({Json::array({0, -5})})}}}),
      Json::array({{{"path", 7}, {"windows", Json::array({Json::array({0, 5})})}}}),
      Json(std::vector<Json>(65, file)),
  };
  for (const Json& bad : badFiles) {
    auto r = run("read_smb_windows", {{"libraryId", "U"}, {"files", bad}});
    EXPECT_FALSE(r.ok) << bad;
  }
}

// The processes: logged on through their socket only, replaced when one dies, and reaped when
// the reader ends.
TEST_F(SmbWindows, ReaderProcessesCarryNoPasswordAreReplacedWhenKilledAndAreReapedAtTheEnd) {
  SmbCredentials credentials{"127.0.0.1", fx.a().port(), "members", SambaServer::kUser, SambaServer::kPassword};
  auto reader = std::make_unique<LibraryReader>(credentials);
  const std::string url = "smb://127.0.0.1/members/Rock/b.flac";
  auto readAll = [&] {
    std::vector<smb::SmbReadRequest> files(8, smb::SmbReadRequest{url, {{0, 16}}});
    for (const auto& result : reader->reader().read(files)) {
      const auto* windows = std::get_if<smb::SmbFileWindows>(&result);
      ASSERT_NE(windows, nullptr) << std::get<smb::SmbError>(result).what();
      EXPECT_EQ(windows->windows, std::vector<std::string>{"audio"});
    }
  };
  readAll();
  const auto first = reader->reader().processIds();
  ASSERT_GE(first.size(), 1u);
  EXPECT_LE(first.size(), 4u);
  for (int pid : first) {
    for (const char* part : {"cmdline", "environ"}) {
      std::string text = contentsOf("/proc/" + std::to_string(pid) + "/" + part);
      EXPECT_FALSE(text.empty()) << part;
      EXPECT_EQ(text.find(SambaServer::kPassword), std::string::npos) << part;
    }
  }
  ::kill(first.front(), SIGKILL);
  readAll();  // the killed one's files go to a new process
  auto all = reader->reader().processIds();
  all.insert(all.end(), first.begin(), first.end());
  reader.reset();
  for (int pid : all) EXPECT_TRUE(reaped(pid)) << pid;
}

// The reader processes end with the process that started them, however it ends: a copy of this
// test program (the helper below) reads through a reader of its own, names its processes and is
// killed; the processes go too.
TEST(SmbReaderProcesses, EndWhenTheProcessThatStartedThemIsKilled) {
  if (std::getenv("KORVEL_READER_HELPER")) GTEST_SKIP() << "the helper's own run";
  SmbFixture& fx = SmbFixture::get();
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SmbReaderHelper.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> environment = {"KORVEL_READER_HELPER=" + std::to_string(fx.a().port())};
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t helper = 0;
  ASSERT_EQ(::posix_spawn(&helper, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // the helper's line of reader ids (after the test program's own lines), then it waits to be killed
  std::string text;
  for (char c; text.find("readers:") == std::string::npos || text.back() != '\n';) {
    if (::read(out[0], &c, 1) != 1) break;
    text += c;
  }
  ::close(out[0]);
  ::kill(helper, SIGKILL);
  ::waitpid(helper, nullptr, 0);
  const auto at = text.find("readers:");
  ASSERT_NE(at, std::string::npos) << text;
  std::vector<int> pids;
  std::istringstream ids(text.substr(at + 8));
  for (int pid; ids >> pid;) pids.push_back(pid);
  ASSERT_FALSE(pids.empty()) << text;
  // gone, or a zombie whose new parent has not reaped it yet; the kernel does this at once, the
  // bound only keeps a broken build from hanging the suite
  auto gone = [](int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  };
  for (int pid : pids) {
    for (int i = 0; i < 600 && !gone(pid); ++i) ::usleep(50 * 1000);
    EXPECT_TRUE(gone(pid)) << pid;
  }
}

TEST(SmbReaderHelper, ReadsAndWaitsToBeKilled) {
  const char* port = std::getenv("KORVEL_READER_HELPER");
  if (!port) GTEST_SKIP() << "run by EndWhenTheProcessThatStartedThemIsKilled only";
  smb::SmbReader reader(smb::SmbLogon{"smb://127.0.0.1/music", std::uint16_t(std::stoi(port)), {{"Guest", ""}}});
  std::vector<smb::SmbReadRequest> files(8, smb::SmbReadRequest{"smb://127.0.0.1/music/a.mp3", {{0, 5}}});
  for (const auto& result : reader.read(files)) ASSERT_TRUE(std::holds_alternative<smb::SmbFileWindows>(result));
  std::string line = "readers:";
  for (int pid : reader.processIds()) line += " " + std::to_string(pid);
  line += "\n";
  ASSERT_EQ(::write(1, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  for (;;) ::pause();
}
