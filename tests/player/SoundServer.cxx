#include "SoundServer.hxx"

#include "AudioFixtures.hxx"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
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

PipeRecorder::PipeRecorder(const fs::path& pipe, const fs::path& file, std::size_t frameBytes)
    : frameBytes_(frameBytes) {
  // The server holds the pipe open for writing as long as the sink lives: this open does not wait.
  pipe_ = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (pipe_ < 0) throw std::runtime_error("cannot open the sink's pipe " + pipe.string());
  // Room for a few seconds of sound: the sink drops what does not fit, so a recorder that a
  // busy machine keeps waiting must not lose anything.
  fcntl(pipe_, F_SETPIPE_SZ, 1 << 20);
  char scrap[65536];
  while (read(pipe_, scrap, sizeof scrap) > 0) {
  }
  file_ = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file_ < 0) {
    close(pipe_);
    throw std::runtime_error("cannot write the capture " + file.string());
  }
  thread_ = std::thread([this] { run(); });
}

PipeRecorder::~PipeRecorder() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  close(pipe_);
  close(file_);
}

void PipeRecorder::finishWhenTheSinkEnds() {
  untilEnd_.store(true);
  // Bounded only against a writer that never lets go.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!ended_.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  stop_.store(true);
  thread_.join();
}

void PipeRecorder::run() {
  std::vector<char> pending;
  char chunk[65536];
  while (!stop_.load()) {
    pollfd fd{pipe_, POLLIN, 0};
    poll(&fd, 1, 20);
    ssize_t got = read(pipe_, chunk, sizeof chunk);
    if (got == 0 && untilEnd_.load()) break;  // the sink has gone and everything it wrote is read
    if (got <= 0) {
      // Nothing yet, or the server has gone (the pipe's writer closed it): wait a moment.
      if (got == 0 || errno == EAGAIN) std::this_thread::sleep_for(5ms);
      continue;
    }
    pending.insert(pending.end(), chunk, chunk + got);
    // Whole frames only, so that a test reading the file meanwhile never sees half of one.
    std::size_t whole = pending.size() / frameBytes_ * frameBytes_;
    for (std::size_t done = 0; done < whole;) {
      ssize_t n = write(file_, pending.data() + done, whole - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ended_.store(true);
        return;
      }
      done += static_cast<std::size_t>(n);
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
  }
  ended_.store(true);
}

std::string SoundServer::loadSink(const std::string& name) const {
  // Paced by the system clock, not by the reader of the pipe: the sink has a deadline as a device
  // has, and a stream that misses it is heard as silence.
  return "module-pipe-sink sink_name=" + name + " file=" + pipeOf(name).string() +
         " format=float32le rate=" + std::to_string(kRate) + " channels=" + std::to_string(kChannels) +
         " use_system_clock_for_timing=yes";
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
                                       << (folder_ / "native").string() << "\nload-module " << loadSink(kSink)
                                       << "\nset-default-sink " << kSink << "\n";
  std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
  // The server's own environment and this process's clients (SDL in the player, pactl).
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
  // A server that was killed left its sink's pipe behind; the sink makes it anew.
  std::error_code ignored;
  fs::remove(pipeOf(kSink), ignored);
  sink_ = kSink;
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
  server_->end(SIGKILL);
  // The recording holds everything the sink played until the server ended, not only what was
  // played before the kill was asked for (on a busy machine that can be a good part of a second).
  if (recorder_) recorder_->finishWhenTheSinkEnds();
  recorder_.reset();
}

void SoundServer::removeSinks() {
  const bool unloaded = std::system(("pactl -s " + address_ + " unload-module module-pipe-sink").c_str()) == 0;
  // Its pipe goes with the sink: the recording ends where the sink stopped playing.
  if (recorder_ && unloaded) recorder_->finishWhenTheSinkEnds();
  recorder_.reset();
  if (!unloaded) throw std::runtime_error("pactl could not unload the sinks");
}

void SoundServer::addSink(const std::string& name) {
  std::string load = "pactl -s " + address_ + " load-module " + loadSink(name) + " >/dev/null";
  if (std::system(load.c_str()) != 0) throw std::runtime_error("pactl could not load a sink");
  sink_ = name;
}

void SoundServer::startRecording(const fs::path& file) {
  recorder_.reset();
  recorder_ = std::make_unique<PipeRecorder>(pipeOf(sink_), file, sizeof(float) * kChannels);
}

void SoundServer::stopRecording() { recorder_.reset(); }

}  // namespace korvel::player::test
