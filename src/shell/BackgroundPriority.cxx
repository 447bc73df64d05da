#include "shell/BackgroundPriority.hxx"

#include <array>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace korvel::shell {

namespace fs = std::filesystem;

namespace {

// The child processes whose every thread is background work: the SMB readers of the tag reading.
constexpr std::array<std::string_view, 1> kBackgroundProcesses{"korvel-smb-read"};

// Threads of the web process that run beside the page: the workers (the tag readers, the search
// index). Not the script engine's compiler threads: the page's own script waits for their code,
// and lowered they made the page's thread run longer.
constexpr std::array<std::string_view, 1> kBackgroundWebThreads{"WebCore: Worker"};

// The network process's storage thread, which runs the database's transactions for the page's
// asynchronous requests. Its other threads (the main thread, the message queues) serve the page's
// loads and stay as they are.
constexpr std::string_view kNetworkProcess = "WebKitNetworkPr";
constexpr std::string_view kStorageThread = "persistent";

constexpr std::string_view kWebProcess = "WebKitWebProces";

std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// A /proc stat line's parent pid and nice value: after the command (which may hold spaces and
// parentheses), the state comes first, the parent's pid second and the nice value seventeenth.
std::optional<std::pair<pid_t, int>> parentAndNice(const fs::path& stat) {
  std::string line = firstLine(stat);
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  std::optional<long> parent, nice;
  for (int n = 1; n <= 17 && fields >> field; ++n) {
    if (n == 2) parent = std::strtol(field.c_str(), nullptr, 10);
    if (n == 17) nice = std::strtol(field.c_str(), nullptr, 10);
  }
  if (!parent || !nice) return std::nullopt;
  return std::pair<pid_t, int>{static_cast<pid_t>(*parent), static_cast<int>(*nice)};
}

bool isNumber(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::optional<int> backgroundNiceOf(std::string_view process, std::string_view thread) {
  for (auto name : kBackgroundProcesses)
    if (process == name) return kBackgroundNice;
  if (process == kWebProcess)
    for (auto name : kBackgroundWebThreads)
      if (thread == name) return kBackgroundNice;
  if (process == kNetworkProcess && thread == kStorageThread) return kBackgroundNice;
  return std::nullopt;
}

int lowerBackgroundThreads(const fs::path& proc, pid_t parent, const std::function<bool(pid_t, int)>& lower) {
  int lowered = 0;
  std::error_code ec;
  for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    std::string pid = it->path().filename().string();
    if (!isNumber(pid)) continue;
    auto own = parentAndNice(it->path() / "stat");
    if (!own || own->first != parent) continue;
    std::string process = firstLine(it->path() / "comm");
    std::error_code taskError;
    for (fs::directory_iterator task(it->path() / "task", taskError), last; !taskError && task != last;
         task.increment(taskError)) {
      std::string tid = task->path().filename().string();
      if (!isNumber(tid)) continue;
      auto nice = backgroundNiceOf(process, firstLine(task->path() / "comm"));
      if (!nice) continue;
      auto now = parentAndNice(task->path() / "stat");
      if (!now || now->second >= *nice) continue;
      if (lower(static_cast<pid_t>(std::stol(tid)), *nice)) ++lowered;
    }
  }
  return lowered;
}

void watchBackgroundPriority() {
  static std::once_flag started;
  std::call_once(started, [] {
    std::thread([] {
      // the watcher is background work itself
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kBackgroundNice);
      const pid_t self = ::getpid();
      auto lower = [](pid_t tid, int nice) { return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0; };
      for (;;) {
        lowerBackgroundThreads("/proc", self, lower);
        std::this_thread::sleep_for(std::chrono::seconds(2));
      }
    }).detach();
  });
}

}  // namespace korvel::shell
