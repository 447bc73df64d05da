#include "SoundServer.hxx"

#include "AudioFixtures.hxx"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel::player::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSink = "korvel_test";

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const fs::path& output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    // Ends with the test program, also when it crashes and no destructor runs (the death signal
    // stays across exec); a parent already gone by now would never send it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() { end(SIGKILL); }

void ChildProcess::end(int signal) {
  if (pid_ <= 0) return;
  ::kill(-pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

SoundServer::SoundServer() {
  char pattern[] = "/tmp/korvel-pulse-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  fs::create_directories(folder_ / "run");
  fs::create_directories(folder_ / "home");
  fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  address_ = "unix:" + (folder_ / "native").string();
  sink_ = kSink;
  std::ofstream(folder_ / "server.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                       << (folder_ / "native").string()
                                       << "\nload-module module-null-sink sink_name=" << kSink
                                       << " format=float32le rate=" << kRate << " channels=" << kChannels
                                       << "\nset-default-sink " << kSink << "\n";
  std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
  // The server's own environment and this process's clients (SDL in the player, pactl, parec).
  setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
  setenv("PULSE_SERVER", address_.c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (folder_ / "client.conf").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  start();
}

SoundServer::~SoundServer() {
  recorder_.reset();
  server_.reset();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void SoundServer::start() {
  std::string home = "HOME=" + (folder_ / "home").string();
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"env", home, "pulseaudio", "-n", "-F", (folder_ / "server.pa").string(),
                               "--exit-idle-time=-1", "--daemonize=no", "--use-pid-file=no", "--system=no",
                               "--disallow-exit"},
      folder_ / "server.log");
  // Up once it answers; a bounded number of tries, generous for a loaded machine.
  for (int i = 0; i < 600; ++i) {
    if (std::system(("pactl -s " + address_ + " info >/dev/null 2>&1").c_str()) == 0) return;
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("the sound server did not start; see " + (folder_ / "server.log").string());
}

void SoundServer::kill() {
  recorder_.reset();
  server_->end(SIGKILL);
}

void SoundServer::removeSinks() {
  recorder_.reset();  // its source goes with the sink
  if (std::system(("pactl -s " + address_ + " unload-module module-null-sink").c_str()) != 0)
    throw std::runtime_error("pactl could not unload the sinks");
}

void SoundServer::addSink(const std::string& name) {
  std::string load = "pactl -s " + address_ + " load-module module-null-sink sink_name=" + name +
                     " format=float32le rate=" + std::to_string(kRate) + " channels=" + std::to_string(kChannels) +
                     " >/dev/null";
  if (std::system(load.c_str()) != 0) throw std::runtime_error("pactl could not load a sink");
  sink_ = name;
}

void SoundServer::startRecording(const fs::path& file) {
  // parec writes the raw stream to standard output; the log goes to the same file only if it
  // fails to start, which the empty capture then shows.
  recorder_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"sh", "-c",
                               "exec parec -s " + address_ + " -d " + sink_ +
                                   ".monitor --raw --format=float32le --rate=" + std::to_string(kRate) +
                                   " --channels=" + std::to_string(kChannels) + " --latency-msec=10 2>" +
                                   (folder_ / "parec.log").string()},
      file);
  // Recording once its stream is connected; a bounded number of tries, generous for a loaded
  // machine.
  for (int i = 0; i < 600; ++i) {
    if (std::system(("pactl -s " + address_ + " list short source-outputs | grep -q .").c_str()) == 0) return;
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("parec did not start; see " + (folder_ / "parec.log").string());
}

void SoundServer::stopRecording() {
  if (recorder_) recorder_->end(SIGTERM);
  recorder_.reset();
}

}  // namespace korvel::player::test
