/*
 * Builds two network namespaces joined by a veth pair by running ip commands, then moves the
 * calling thread into the home one. Both functions share one static TestNetwork, whose home name
 * also tells whether the network is set up.
 */
#include "smb_scan/NetworkNamespaces.hxx"

#include "smb_scan/SambaServer.hxx"

#include <fcntl.h>
#include <sched.h>
#include <stdexcept>
#include <unistd.h>

namespace korvel::testing {

namespace {
TestNetwork& network() {
  static TestNetwork n;
  return n;
}

void run(const std::string& command) {
  if (shell(command + " 2>&1") != 0) throw std::runtime_error("network set-up failed: " + command);
}
}  // namespace

const TestNetwork& enterTestNetwork() {
  auto& n = network();
  if (!n.home.empty()) return n;
  const std::string id = std::to_string(::getpid());
  n.home = "korvel-home-" + id;
  n.peer = "korvel-peer-" + id;
  // Linux allows 15 characters in an interface name, so the prefixes are short: kvh and a
  // seven-digit process id make 10.
  const std::string vh = "kvh" + id, vp = "kvp" + id;
  run("ip netns add " + n.home);
  run("ip netns add " + n.peer);
  run("ip -n " + n.home + " link set lo up");
  run("ip -n " + n.peer + " link set lo up");
  run("ip link add " + vh + " netns " + n.home + " type veth peer name " + vp + " netns " + n.peer);
  for (const char* a : {"10.0.0.5/24", "172.20.1.2/24", "192.168.80.1/24", "192.168.77.1/24", "203.0.113.1/24"})
    run("ip -n " + n.home + " addr add " + a + " dev " + vh);
  for (const char* a : {"192.168.77.2/24", "203.0.113.2/24"}) run("ip -n " + n.peer + " addr add " + a + " dev " + vp);
  run("ip -n " + n.home + " link set " + vh + " up");
  run("ip -n " + n.peer + " link set " + vp + " up");
  // setns moves just the calling thread. Threads it starts afterwards inherit the namespace, while
  // those already running stay outside, so this has to come before any are started.
  int fd = ::open(("/run/netns/" + n.home).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) throw std::runtime_error("cannot enter " + n.home);
  ::close(fd);
  return n;
}

void removeTestNetwork() {
  auto& n = network();
  if (n.home.empty()) return;
  shell("ip netns del " + n.home + " 2>/dev/null");
  shell("ip netns del " + n.peer + " 2>/dev/null");
  // The empty name makes a repeated removal return at once.
  n.home.clear();
}

}  // namespace korvel::testing
