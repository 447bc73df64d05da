/*
 * Builds the surroundings the plugin tests run in: a windowless shell over a scratch folder, a
 * blocking call into a plugin, and network peers that answer, stay silent or refuse. A test
 * creates a TestShell, hands plugins to its call method and reads later events from the channels
 * it keeps by number. The peers acquire processes, namespaces or sockets in their constructors,
 * and the first two release them in their destructors.
 */
#include "PluginHarness.hxx"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::test {

namespace fs = std::filesystem;

// A value that is not binary gives an empty string, so a text answer cannot pass as bytes.
std::string Answer::bytes() const {
  if (!value.is_binary()) return {};
  const auto& b = value.get_binary();
  return std::string(b.begin(), b.end());
}

TestShell::TestShell() {
  char tmpl[] = "/tmp/korvel-plugins-XXXXXX";
  root_ = ::mkdtemp(tmpl);
  shell::AppPaths paths;
  paths.dataHome = root_ / "data";
  paths.localData = paths.dataHome / "org.korvel";
  paths.config = root_ / "config" / "org.korvel";
  paths.cache = root_ / "cache" / "org.korvel";
  paths.runtimeDir = root_ / "run";
  // Only the local data and config folders are made; the cache and run folders are just names
  // until something creates them.
  fs::create_directories(paths.localData);
  fs::create_directories(paths.config);
  runtime_ = std::make_unique<shell::Runtime>(2, 4);
  context_ = std::make_unique<shell::ApplicationContext>(
      shell::buildApplicationContext(shell::EmbeddedAssetTable(nullptr, 0, nullptr)));
  // The shell is given the context, runtime and command table, so they must exist first. It is
  // declared after them in the class and is therefore destroyed before them.
  shell_ = std::make_unique<shell::Shell>(*context_, paths, *runtime_, commands_, nullptr, shell::Shell::Options{});
}

TestShell::~TestShell() {
  runtime_->shutdown();
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::shared_ptr<CollectingChannel> TestShell::channel(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // Whichever side asks first creates the channel, so a test and a plugin naming the same number
  // share one object, whether the test looks before or after the call.
  auto& c = channels_[id];
  if (!c) c = std::make_shared<CollectingChannel>();
  return c;
}

Answer TestShell::call(shell::Plugin& plugin, const std::string& command, Json args, const shell::CallScopes& scopes) {
  // Shared with the reply, so an answer that comes after the timeout still finds a living promise.
  // It can be set once; a second answer would throw.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  // The full name, such as "plugin:path|join", is what argument errors quote.
  shell::CommandArgs commandArgs("plugin:" + std::string(plugin.name()) + "|" + command, std::move(args), false,
                                 [this](std::uint64_t id) -> shell::ChannelPtr { return channel(id); });
  shell::Reply reply{[promise](bool ok, Json value) { promise->set_value({ok, std::move(value)}); }};
  // False means the plugin has no such command, so there is no answer to wait for.
  if (!plugin.invoke(*shell_, command, std::move(commandArgs), scopes, reply))
    return {false, "Command " + command + " not found"};
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << command << " did not answer";
    return {false, "no answer"};
  }
  return future.get();
}

HttpPeer::HttpPeer(std::string address) : address_(std::move(address)) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execlp("python3", "python3", KORVEL_HTTP_PEER, address_.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* f = ::fdopen(out[0], "r");
  // Blocks until the child prints its port. The parent has closed its own write end, so a child
  // that exits early gives end of file and an exception here, not an endless wait.
  if (!f || std::fscanf(f, "%d", &port_) != 1) throw std::runtime_error("the HTTP peer did not start");
  std::fclose(f);
}

HttpPeer::~HttpPeer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

int run(const std::string& commandLine) {
  int status = std::system(commandLine.c_str());
  // Exit status 3 gives 3; a command ended by a signal gives -1, which no check against 0 accepts.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SilentAddress::SilentAddress() {
  // Names and a /24 of its own per process, so parallel test runs do not clash.
  int n = static_cast<int>(::getpid() % 200) + 20;
  ns_ = "kvplug" + std::to_string(::getpid());
  hostSide_ = "kvp" + std::to_string(::getpid());
  std::string subnet = "10.214." + std::to_string(n);
  address_ = subnet + ".2";
  std::string peer = hostSide_ + "n";
  // The order matters: the namespace must exist before the peer end moves into it, and the chain
  // stops at the first command that fails.
  bool ok = run("ip netns add " + ns_) == 0 && run("ip link add " + hostSide_ + " type veth peer name " + peer) == 0 &&
            run("ip link set " + peer + " netns " + ns_) == 0 &&
            run("ip addr add " + subnet + ".1/24 dev " + hostSide_) == 0 &&
            run("ip link set " + hostSide_ + " up") == 0 &&
            run("ip netns exec " + ns_ + " ip link set " + peer + " up") == 0 &&
            // The address has no owner; a fixed neighbour entry sends the packets on anyway,
            // and the namespace drops them without an answer.
            run("ip neigh replace " + address_ + " lladdr 02:00:00:00:00:02 dev " + hostSide_ + " nud permanent") == 0;
  if (!ok) throw std::runtime_error("cannot create the network namespace");
}

SilentAddress::~SilentAddress() {
  // Removing one end of a veth pair removes the other as well.
  run("ip link del " + hostSide_ + " 2>/dev/null");
  run("ip netns del " + ns_ + " 2>/dev/null");
}

int closedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero, so the system picks a free one and getsockname reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  // Bound, never listened: the port refuses. The socket stays open for the rest of the test
  // program, so no other program running beside it can take the port in the meantime.
  return ntohs(a.sin_port);
}

}  // namespace korvel::test
