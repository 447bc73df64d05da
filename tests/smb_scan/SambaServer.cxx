/*
 * Runs a private smbd for the tests and finds its processes again when it has to end. The
 * constructor picks a port, writes the configuration and creates the user; start() then forks smbd
 * and polls the port until it answers. stop() ends the child first and afterwards looks through
 * /proc for processes whose command line names this configuration file, because some Samba workers
 * are not children of the test.
 */
#include "smb_scan/SambaServer.hxx"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace korvel::testing {

// std::system answers a wait status, not an exit code. A command ended by a signal, or one that
// could not be started, gives -1, which callers comparing with 0 treat as a failure.
int shell(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Binding to port 0 makes the kernel choose a free port, and getsockname reads it back. The socket
// is closed before returning, so another process can take the port in the meantime; start() copes
// with that by trying again.
std::uint16_t freeLoopbackPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

namespace {
bool accepts(std::uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Samba processes started with this configuration (smbd's children and the samba-dcerpcd
// workers that are not its children).
std::vector<pid_t> processesWithConfig(const fs::path& config) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // Process folders in /proc have purely numeric names. This also keeps std::stoi below from
    // meeting a name it cannot convert.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // a process that ends while it is looked at fails the read (ESRCH): it is no longer one of them
    std::string cmd;
    try {
      std::ifstream in(e.path() / "cmdline", std::ios::binary);
      cmd.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    // Arguments in cmdline are separated by NUL bytes, but the path is one argument and so appears
    // unbroken. A process without it is left alone, including any other smbd on the machine.
    if (cmd.find(config.string()) != std::string::npos) out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}
}  // namespace

SambaServer::SambaServer(fs::path scratch, std::vector<SambaShare> shares, std::vector<std::string> globalOptions)
    : scratch_(std::move(scratch)),
      shares_(std::move(shares)),
      globalOptions_(std::move(globalOptions)),
      config_(scratch_ / "smb.conf"),
      port_(freeLoopbackPort()) {
  fs::create_directories(scratch_);
  for (const char* d : {"private", "lock", "state", "cache", "pid", "ncalrpc", "binddns", "log"})
    fs::create_directories(scratch_ / d);
  writeConfig();
  // smbpasswd -s reads the password and its confirmation from standard input, hence the two
  // echoes. It finds the passdb through the configuration, so writeConfig() has to run first.
  std::string add = std::string("(echo '") + kPassword + "'; echo '" + kPassword + "') | smbpasswd -c '" +
                    config_.string() + "' -a -s " + kUser + " >/dev/null";
  if (shell(add) != 0) throw std::runtime_error("smbpasswd failed");
}

void SambaServer::writeConfig() {
  std::ofstream c(config_);
  auto dir = [&](const char* d) { return (scratch_ / d).string(); };
  c << "[global]\n"
    << "  server role = standalone server\n"
    << "  workgroup = KORVELTEST\n"
    << "  smb ports = " << port_ << "\n"
    << "  interfaces = 127.0.0.1\n"
    << "  bind interfaces only = yes\n"
    << "  disable netbios = yes\n"
    << "  private dir = " << dir("private") << "\n"
    << "  lock directory = " << dir("lock") << "\n"
    << "  state directory = " << dir("state") << "\n"
    << "  cache directory = " << dir("cache") << "\n"
    << "  pid directory = " << dir("pid") << "\n"
    << "  ncalrpc dir = " << dir("ncalrpc") << "\n"
    << "  binddns dir = " << dir("binddns") << "\n"
    << "  log file = " << dir("log") << "/log.%m\n"
    << "  passdb backend = tdbsam:" << dir("private") << "/passdb.tdb\n"
    << "  server min protocol = SMB2_02\n"
    << "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n  disable spoolss = yes\n";
  // These lines have to precede the first share header, or they would belong to that share and not
  // to the global section.
  for (const auto& o : globalOptions_) c << "  " << o << "\n";
  for (const auto& s : shares_) {
    c << "[" << s.name << "]\n  path = " << s.path.string() << "\n  read only = yes\n";
    for (const auto& o : s.options) c << "  " << o << "\n";
  }
}

void SambaServer::start() {
  if (pid_ > 0) return;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Something already answering on the port would make startOnce() take a foreign server for its
    // own smbd, so the port is tried before the fork.
    if (!accepts(port_) && startOnce()) return;
    // The port is part of the configuration file, so a new port needs a new file. The user stays
    // valid, since the passdb is a separate file.
    port_ = freeLoopbackPort();
    writeConfig();
  }
  throw std::runtime_error("smbd did not start; see " + (scratch_ / "log" / "smbd.out").string());
}

bool SambaServer::startOnce() {
  std::string logFile = (scratch_ / "log" / "smbd.out").string();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();  // smbd signals its whole process group when it ends: keep the test out of it
    int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execlp("smbd", "smbd", "--foreground", "--no-process-group", "-s", config_.c_str(), nullptr);
    ::_exit(127);
  }
  pid_ = pid;
  // Waits up to 200 times 50 ms, about 10 seconds, apart from the time the checks take.
  for (int i = 0; i < 200; ++i) {
    if (accepts(port_)) return true;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {  // ended at start: its port was taken
      // waitpid has reaped the child, so its id may be given to another process. Resetting pid_
      // keeps stop() from signalling that one.
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop();
  return false;
}

void SambaServer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // smbd gets about 5 seconds (100 times 50 ms) to end by itself before SIGKILL, which it cannot
    // ignore; the waitpid after that can therefore block.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // Runs even when there is no child left, which catches workers that outlived it. They cannot be
  // waited for with waitpid, so the loop below polls /proc and the port for up to about 30
  // seconds.
  for (pid_t p : processesWithConfig(config_)) ::kill(p, SIGKILL);
  for (int i = 0; i < 600 && (accepts(port_) || !processesWithConfig(config_).empty()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

SambaServer::~SambaServer() {
  // Reading /proc can throw, and an exception leaving a destructor would end the whole test
  // program.
  try {
    stop();
  } catch (...) {
  }
}

}  // namespace korvel::testing
