// A later launch hands its arguments to the running instance over the instance's socket. These
// peers are real Unix sockets standing where the running instance listens, each behaving as an
// instance in one of its states: running, ending with the connection read or still queued, gone.
#include "shell/plugins/SingleInstancePlugin.hxx"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// A listening socket at `path`; -1 when it cannot be made.
int listenAt(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (fd < 0 || text.size() >= sizeof addr.sun_path) return -1;
  std::copy(text.begin(), text.end(), addr.sun_path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads the connection to its end (the sender shuts its side down after the message).
std::string readAll(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// What the instance does with the listening socket `listener`; what it read goes to `received`.
using Instance = std::function<void(int listener, std::string& received)>;

TEST(SingleInstanceTest, AHandOverCountsOnlyWhenTheRunningInstanceAcknowledgesIt) {
  const fs::path folder = fs::temp_directory_path() / ("korvel-instance-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string message = shell::handOverMessage({"korvel", "korvel://import?x=1"}, "/music");

  struct Case {
    const char* state;
    Instance instance;
    bool handedOver;
  };
  const Case cases[] = {
      {"running: reads the message, then acknowledges it",
       [](int listener, std::string& received) {
         int c = ::accept(listener, nullptr, nullptr);
         received = readAll(c);
         (void)::send(c, "k", 1, MSG_NOSIGNAL);
         ::close(c);
       },
       true},
      {"ending: reads the message and closes without an acknowledgement",
       [](int listener, std::string& received) {
         int c = ::accept(listener, nullptr, nullptr);
         received = readAll(c);
         ::close(c);
       },
       false},
      {"ending: the connection still queued when the listening socket closes",
       [](int listener, std::string&) {
         pollfd pending{listener, POLLIN, 0};
         (void)::poll(&pending, 1, -1);  // a connection waits to be accepted
       },
       false},
  };
  for (const auto& c : cases) {
    const fs::path socket = folder / "org.korvel.sock";
    fs::remove(socket);
    const int listener = listenAt(socket);
    ASSERT_GE(listener, 0) << c.state;
    std::string received;
    std::thread instance([&] {
      c.instance(listener, received);
      ::close(listener);
    });
    const bool handedOver = shell::handOver(socket.string(), message);
    instance.join();
    EXPECT_EQ(handedOver, c.handedOver) << c.state;
    if (c.handedOver) {
      EXPECT_EQ(received, message) << c.state;
    }
  }
  // gone: its socket file is left, nothing listens on it
  EXPECT_FALSE(shell::handOver((folder / "org.korvel.sock").string(), message));
  EXPECT_FALSE(shell::handOver((folder / "none.sock").string(), message));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace korvel::test
