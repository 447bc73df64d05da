#include "shell/LaunchSteps.hxx"

#include "base/Log.hxx"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvel::shell::launch {

namespace {

constexpr std::string_view kTarget = "korvel::launch";

// The process's start in seconds since boot: field 22 of /proc/self/stat, in clock ticks.
double processStartSinceBoot() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // after the command's closing parenthesis come the state (field 3) and on to the start time (22)
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return 0;
}

struct Steps {
  std::mutex mutex;
  bool logReady = false;
  std::vector<std::pair<std::string, double>> waiting;
};

Steps& steps() {
  static Steps s;
  return s;
}

void write(std::string_view name, double ms) {
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.0f", ms);
  log::info(kTarget, "LAUNCH | " + std::string(name) + " | " + figure + " ms since process start");
}

// Milliseconds since the kernel started this process.
double sinceProcessStart() {
  static const double start = processStartSinceBoot();
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - start) * 1000.0;
}

}  // namespace

void step(std::string_view name) {
  const double ms = sinceProcessStart();
  auto& s = steps();
  std::lock_guard lock(s.mutex);
  if (s.logReady)
    write(name, ms);
  else
    s.waiting.emplace_back(name, ms);
}

void logReady() {
  auto& s = steps();
  std::lock_guard lock(s.mutex);
  s.logReady = true;
  for (auto& [name, ms] : s.waiting) write(name, ms);
  s.waiting.clear();
}

}  // namespace korvel::shell::launch
