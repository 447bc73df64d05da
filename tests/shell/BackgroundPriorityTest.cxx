#include "shell/BackgroundPriority.hxx"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using korvel::shell::backgroundNiceOf;
using korvel::shell::kBackgroundNice;
using korvel::shell::lowerBackgroundThreads;

namespace {

TEST(BackgroundPriority, LowersOnlyWorkThePageDoesNotWaitOn) {
  struct Case {
    const char* process;
    const char* thread;
    std::optional<int> nice;
  };
  const Case cases[] = {
      // the page's own threads: its script, style and layout, the compositor, the collectors
      {"WebKitWebProces", "WebKitWebProces", std::nullopt},
      {"WebKitWebProces", "HeapHelper", std::nullopt},
      {"WebKitWebProces", "ollector Thread", std::nullopt},
      {"WebKitWebProces", "ReceiveQueue", std::nullopt},
      // the page's script waits for the compiler's code
      {"WebKitWebProces", "JITWorker", std::nullopt},
      // beside the page: the workers
      {"WebKitWebProces", "WebCore: Worker", kBackgroundNice},
      // every thread of an SMB reader
      {"korvel-smb-read", "korvel-smb-read", kBackgroundNice},
      {"korvel-smb-read", "anything", kBackgroundNice},
      // of the network process, the database's storage thread alone: the others serve the page's loads
      {"WebKitNetworkPr", "persistent", kBackgroundNice},
      {"WebKitNetworkPr", "WebKitNetworkPr", std::nullopt},
      {"WebKitNetworkPr", "ReceiveQueue", std::nullopt},
      {"korvel-smb-read", "persistent", kBackgroundNice},
      {"WebKitWebProces", "persistent", std::nullopt},
      // a worker's name in a process Korvel does not know, Korvel's own threads
      {"other", "WebCore: Worker", std::nullopt},
      {"korvel", "korvel", std::nullopt},
      {"korvel", "JITWorker", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(backgroundNiceOf(c.process, c.thread), c.nice) << c.process << " / " << c.thread;
}

// A folder laid out as /proc: each process with its stat, comm and task/<tid>/{stat,comm}.
struct FakeProc {
  fs::path root = fs::temp_directory_path() / ("korvel-proc-" + std::to_string(::getpid()));
  FakeProc() {
    fs::remove_all(root);
    fs::create_directories(root / "self");
  }
  ~FakeProc() { fs::remove_all(root); }
  static std::string stat(int pid, const std::string& name, int parent, int nice) {
    // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    // cutime cstime priority nice ...
    return std::to_string(pid) + " (" + name + ") S " + std::to_string(parent) + " 1 1 0 -1 0 0 0 0 0 5 7 0 0 20 " +
           std::to_string(nice) + " 1 0 100\n";
  }
  void process(int pid, const std::string& name, int parent, const std::map<int, std::pair<std::string, int>>& threads,
               const std::string& statName = "") {
    fs::path dir = root / std::to_string(pid);
    fs::create_directories(dir / "task");
    std::ofstream(dir / "comm") << name << "\n";
    std::ofstream(dir / "stat") << stat(pid, statName.empty() ? name : statName, parent, 0);
    for (const auto& [tid, thread] : threads) {
      fs::create_directories(dir / "task" / std::to_string(tid));
      std::ofstream(dir / "task" / std::to_string(tid) / "comm") << thread.first << "\n";
      std::ofstream(dir / "task" / std::to_string(tid) / "stat") << stat(tid, thread.first, parent, thread.second);
    }
  }
};

TEST(BackgroundPriority, LowersTheBackgroundThreadsOfOwnChildrenOnce) {
  FakeProc proc;
  const int self = 100;
  proc.process(200, "WebKitWebProces", self,
               {{200, {"WebKitWebProces", 0}},
                {201, {"WebKitWebProces", 0}},
                {202, {"JITWorker", 0}},
                {203, {"WebCore: Worker", kBackgroundNice}},  // lowered at an earlier look
                {204, {"WebCore: Worker", 0}},
                {205, {"HeapHelper", 0}}});
  proc.process(300, "korvel-smb-read", self, {{300, {"korvel-smb-read", 0}}, {301, {"korvel-smb-read", 0}}});
  // another program's web process, and one whose name mimics a child of this one in its stat line
  proc.process(400, "WebKitWebProces", 999, {{400, {"WebKitWebProces", 0}}, {401, {"WebCore: Worker", 0}}});
  proc.process(500, "korvel-smb-read", 999, {{500, {"korvel-smb-read", 0}}}, "x) S 100 1 1 0 -1 (y");
  proc.process(600, "WebKitNetworkPr", self, {{600, {"WebKitNetworkPr", 0}}, {601, {"persistent", 0}}});
  std::map<pid_t, int> lowered;
  auto lower = [&lowered](pid_t tid, int nice) {
    lowered[tid] = nice;
    return true;
  };
  EXPECT_EQ(lowerBackgroundThreads(proc.root, self, lower), 4);
  const std::map<pid_t, int> expected{
      {204, kBackgroundNice}, {300, kBackgroundNice}, {301, kBackgroundNice}, {601, kBackgroundNice}};
  EXPECT_EQ(lowered, expected);
  // a process that has ended meanwhile leaves a folder without files: passed over
  fs::create_directories(proc.root / "700" / "task" / "700");
  lowered.clear();
  EXPECT_EQ(lowerBackgroundThreads(proc.root, self, [](pid_t, int) { return false; }), 0);
  EXPECT_EQ(lowerBackgroundThreads(proc.root / "missing", self, lower), 0);
  EXPECT_TRUE(lowered.empty());
}

TEST(BackgroundPriority, TheKernelLowersARealChild) {
  errno = 0;
  if (::getpriority(PRIO_PROCESS, 0) >= kBackgroundNice)
    GTEST_SKIP() << "this process runs at the background value already";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_NAME, "korvel-smb-read");
    char done = 1;
    (void)!::write(ready[1], &done, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  auto lower = [](pid_t tid, int nice) { return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0; };
  EXPECT_EQ(lowerBackgroundThreads("/proc", ::getpid(), lower), 1);
  errno = 0;
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(child)), kBackgroundNice);
  // lowered already: not again
  EXPECT_EQ(lowerBackgroundThreads("/proc", ::getpid(), lower), 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
