#pragma once
// A network namespace that a test creates for itself (ip netns), with helpers to configure it and
// to run commands inside it. The destructor ends every process still running in it and deletes
// it, so nothing of a test's network outlives the test.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace korvel::testing {

inline std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class TestNamespace {
 public:
  explicit TestNamespace(const std::string& tag) : name_("korvel-" + tag + "-" + std::to_string(::getpid())) {
    std::system(("ip netns del " + name_ + " 2>/dev/null").c_str());
    if (std::system(("ip netns add " + name_).c_str()) != 0)
      throw std::runtime_error("cannot create network namespace " + name_);
    exec("ip link set lo up");
  }
  ~TestNamespace() {
    std::system(("for p in $(ip netns pids " + name_ + "); do kill -9 $p; done 2>/dev/null").c_str());
    std::system(("ip netns del " + name_).c_str());
  }
  TestNamespace(const TestNamespace&) = delete;
  TestNamespace& operator=(const TestNamespace&) = delete;

  const std::string& name() const noexcept { return name_; }
  // The exit status of a shell command run inside the namespace.
  int run(const std::string& command) const {
    const int status = std::system(("ip netns exec " + name_ + " sh -c " + shellQuote(command)).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Runs a configuration command and throws when it fails.
  void exec(const std::string& command) const {
    if (run(command) != 0) throw std::runtime_error("in " + name_ + ": " + command + " failed");
  }
  // The prefix that runs a program inside the namespace.
  std::string prefix() const { return "ip netns exec " + name_ + " "; }

 private:
  std::string name_;
};

// The path of the running test binary, to run a part of it inside a namespace.
inline std::string selfExecutable() {
  char path[4096];
  const auto n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw std::runtime_error("cannot read /proc/self/exe");
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace korvel::testing
