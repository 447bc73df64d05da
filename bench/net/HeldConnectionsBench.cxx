// The latency of a legitimate request while another device holds 2,000 idle connections open,
// against the same request with none held: Korvel's export server (GET /download/db with the
// pairing code, answered by a stand-in of the interface) and the SMB proxy (its health address
// under the secret), beside Debian's nginx (a static answer) under the same held connections, all
// in the same run. Everything runs in a home network of its own: this binary creates two network
// namespaces, runs itself in the home one, and the holder runs in the peer one, at an address
// that is not the measuring client's, so that only the servers' own bounds decide what it gets.
// The holder reopens, every two seconds, whatever a server closed, so the connections stay held
// past any idle time-out. Prints the median latencies and the ratios held / none.
#include "HomeNetwork.hxx"
#include "commands/smb_scan/Register.hxx"
#include "commands/smb_scan/SmbState.hxx"
#include "fs_scan/RunCommand.hxx"
#include "smb_scan/SambaServer.hxx"
#include "transfer/Harness.hxx"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace asio = boost::asio;
using asio::ip::tcp;
using namespace korvel;
using shell::Json;

namespace {

constexpr int kHeld = 2000;
// Requests per measurement, 40 ms apart, so that each measurement spans two of the holder's
// reopening rounds.
constexpr int kRequests = 100;
constexpr auto kPace = std::chrono::milliseconds(40);
// The holder's second address in the peer namespace: the measuring client is 192.168.60.10.
constexpr const char* kHolderAddress = "192.168.60.21";

const char* const kHolderScript = R"(import selectors, socket, sys, time
src, host, port, ready, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
sel = selectors.DefaultSelector()
def open_one():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((src, 0))
    try:
        s.connect((host, port))
    except OSError:
        s.close()
        return
    sel.register(s, selectors.EVENT_READ)
for _ in range(count):
    open_one()
open(ready, 'w').close()
deadline = time.time() + 300
while time.time() < deadline:
    time.sleep(2)
    closed = [key.fileobj for key, _ in sel.select(timeout=0)]
    for s in closed:
        sel.unregister(s)
        s.close()
    for _ in range(count - len(sel.get_map())):
        open_one()
)";

// Milliseconds for one request on a fresh connection, read to its end; throws unless 200.
double requestMs(const std::string& host, std::uint16_t port, const std::string& target) {
  asio::io_context io;
  tcp::socket socket(io);
  const auto start = std::chrono::steady_clock::now();
  socket.connect(tcp::endpoint(asio::ip::make_address(host), port));
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  std::string reply;
  boost::system::error_code ec;
  asio::read(socket, asio::dynamic_buffer(reply), ec);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (reply.rfind("HTTP/1.1 200", 0) != 0) throw std::runtime_error("no 200 from port " + std::to_string(port));
  return ms;
}

double medianMs(const std::string& host, std::uint16_t port, const std::string& target) {
  std::vector<double> times;
  for (int i = 0; i < kRequests; ++i) {
    times.push_back(requestMs(host, port, target));
    std::this_thread::sleep_for(kPace);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The holder, in the peer namespace, until it is ended.
class Holder {
 public:
  Holder(const fs::path& scratch, std::uint16_t port) : ready_(scratch / ("held-" + std::to_string(port))) {
    const auto script = scratch / "holder.py";
    std::ofstream(script) << kHolderScript;
    const std::string command = "ip netns exec " + testing::peerNamespace() + " sh -c 'ulimit -n 8192; exec python3 " +
                                script.string() + " " + kHolderAddress + " " + testing::kHomeAddress + " " +
                                std::to_string(port) + " " + ready_.string() + " " + std::to_string(kHeld) + "'";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 1200 && !fs::exists(ready_); ++i) ::usleep(100'000);
    if (!fs::exists(ready_)) throw std::runtime_error("the holder did not open its connections");
  }
  ~Holder() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    fs::remove(ready_);
  }

 private:
  fs::path ready_;
  pid_t pid_ = -1;
};

// Debian's nginx with a configuration of its own, answering "ok" to every GET.
class Nginx {
 public:
  Nginx(const fs::path& scratch, std::uint16_t port) : dir_(scratch / "nginx") {
    fs::create_directories(dir_ / "tmp");
    const auto conf = dir_ / "nginx.conf";
    std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_rlimit_nofile 8192;\n"
                        << "error_log " << (dir_ / "error.log").string() << ";\npid " << (dir_ / "nginx.pid").string()
                        << ";\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n"
                        << "  client_body_temp_path " << (dir_ / "tmp").string() << ";\n"
                        << "  proxy_temp_path " << (dir_ / "tmp").string() << ";\n"
                        << "  fastcgi_temp_path " << (dir_ / "tmp").string() << ";\n"
                        << "  uwsgi_temp_path " << (dir_ / "tmp").string() << ";\n"
                        << "  scgi_temp_path " << (dir_ / "tmp").string() << ";\n"
                        << "  server { listen " << port << "; location / { return 200 \"ok\"; } }\n}\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("nginx", "nginx", "-p", dir_.c_str(), "-e", (dir_ / "error.log").c_str(), "-c", conf.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 100; ++i) {
      try {
        requestMs(testing::kHomeAddress, port, "/");
        return;
      } catch (const std::exception&) {
        ::usleep(100'000);
      }
    }
    throw std::runtime_error("nginx did not answer; see " + (dir_ / "error.log").string());
  }
  ~Nginx() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

struct Target {
  const char* name;
  std::uint16_t port;
  std::string path;
};

int measure(const fs::path& scratch) {
  testing::Harness harness;
  const auto exportFile = scratch / "sync-database.json";
  std::ofstream(exportFile) << R"({"version":1,"libraries":[]})";
  const auto started =
      Json::parse(harness.call("start_export_server", {{"fullPath", exportFile.string()}}).get<std::string>());
  // The interface's part: the export is ready at once.
  harness.events.onEvent([&harness](const std::string& name, const Json&) {
    if (name == "sync-data-requested") harness.later([&harness] { harness.call("notify_sync_ready"); });
  });

  shell::Runtime runtime(4, 4);
  shell::CommandTable table;
  smb_scan::registerSmbCommands(table, smb_scan::SmbState::create());
  const std::uint16_t proxyPort = testing::freeLoopbackPort();
  ::setenv("SMB_PROXY_PORT", std::to_string(proxyPort).c_str(), 1);
  const auto proxy = testing::runCommand(table, runtime, "start_smb_proxy", Json::object());
  if (!proxy.ok) throw std::runtime_error("the SMB proxy did not start: " + proxy.value.dump());
  const auto proxyUrl = proxy.value.get<std::string>();
  const std::string secret = proxyUrl.substr(proxyUrl.rfind('/') + 1);

  const std::uint16_t nginxPort = testing::freeLoopbackPort();
  Nginx nginx(scratch, nginxPort);

  const Target targets[] = {
      {"export server", 41235, "/download/db?code=" + started.at("code").get<std::string>()},
      {"SMB proxy", proxyPort, "/" + secret + "/health"},
      {"nginx", nginxPort, "/"},
  };
  double ratios[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto& t = targets[i];
    requestMs(testing::kHomeAddress, t.port, t.path);  // warm-up
    const double none = medianMs(testing::kHomeAddress, t.port, t.path);
    double held = 0;
    {
      Holder holder(scratch, t.port);
      held = medianMs(testing::kHomeAddress, t.port, t.path);
    }
    ratios[i] = held / none;
    std::printf("%s: median %.2f ms with none held, %.2f ms with %d held, ratio %.2f\n", t.name, none, held, kHeld,
                ratios[i]);
  }
  std::printf("held / none against nginx's: export server %.2f, SMB proxy %.2f\n", ratios[0] / ratios[2],
              ratios[1] / ratios[2]);
  testing::runCommand(table, runtime, "stop_smb_proxy", Json::object());
  runtime.shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!testing::insideHome()) {
    testing::HomeNetwork network;
    network.peer.exec(std::string("ip addr add ") + kHolderAddress + "/24 dev " + testing::kPeerInterface);
    std::string command = network.home.prefix() + "env KORVEL_PEER_NS=" + network.peer.name() + " " +
                          testing::shellQuote(testing::selfExecutable());
    for (int i = 1; i < argc; ++i) command += " " + testing::shellQuote(argv[i]);
    const int result = std::system(command.c_str());
    return WIFEXITED(result) ? WEXITSTATUS(result) : 1;
  }
  const fs::path scratch = fs::temp_directory_path() / ("korvel-bench-held-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  int status = 1;
  try {
    status = measure(scratch);
  } catch (const std::exception& e) {
    std::printf("benchmark failed: %s\n", e.what());
  }
  fs::remove_all(scratch);
  return status;
}
