#include "wrap/smbclient/SmbReader.hxx"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KORVEL_SMB_READER_PROGRAM
#error "KORVEL_SMB_READER_PROGRAM must name the reader program this build makes"
#endif

extern char** environ;

namespace korvel::smb {

namespace fs = std::filesystem;

namespace {
SmbReadResult parseReadAnswer(const std::string& answer) {
  MessageReader in(answer);
  if (in.u8() == 0) {
    const int errnum = static_cast<int>(in.u32());
    return SmbError(errnum, in.text());
  }
  SmbFileWindows windows;
  windows.size = in.u64();
  for (std::uint32_t n = in.u32(); n > 0; --n) windows.windows.push_back(in.text());
  return windows;
}

// A logon that the server refused: the verdict for every file waiting, not a failed process.
struct LogonRefused {
  SmbError error;
};
}  // namespace

fs::path smbReaderProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path beside = self.parent_path() / "korvel-smb-reader";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return KORVEL_SMB_READER_PROGRAM;
}

// One reader process and its end of the socket.
class SmbReader::Process {
 public:
  // Starts the program with the socket as its descriptor 3, standard input from /dev/null,
  // standard output onto standard error and no other descriptor, and this process's id as its
  // argument: it has the kernel kill it when the thread that started it ends (the lanes of an
  // SmbReader live as long as the reader), and ends at once when that process is gone already.
  // posix_spawn, not fork: a copy of the window's address space only to replace it would cost
  // more than the reader's whole start. Throws SmbError.
  static std::unique_ptr<Process> start(const fs::path& program) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      throw SmbError(errno, std::string("SMB reader: socketpair failed"));
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 2, 1);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::string path = program.string();
    std::string name = "korvel-smb-reader";
    std::string parent = std::to_string(::getpid());
    char* argv[] = {name.data(), parent.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(sv[1]);
    if (rc != 0) {
      ::close(sv[0]);
      throw SmbError(rc, "SMB reader: cannot run " + path + " (os error " + std::to_string(rc) + ")");
    }
    return std::unique_ptr<Process>(new Process(pid, sv[0]));
  }

  ~Process() {
    ::close(fd_);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  int fd() const noexcept { return fd_; }
  int pid() const noexcept { return pid_; }

  // Sends the logon and waits for its answer. Throws LogonRefused, or SmbError when the
  // process fails.
  void logOn(const SmbLogon& logon) {
    sendMessage(fd_, logonMessage(logon));
    auto answer = receiveMessage(fd_);
    if (!answer) throw SmbError(EPIPE, std::string("SMB reader: the reader process ended"));
    MessageReader in(*answer);
    if (in.u8() == 1) return;
    const int errnum = static_cast<int>(in.u32());
    throw LogonRefused{SmbError(errnum, "SMB connect failed: " + in.text())};
  }

  SmbReadResult read(const SmbReadRequest& request) {
    sendMessage(fd_, readMessage(request));
    auto answer = receiveMessage(fd_);
    if (!answer) throw SmbError(EPIPE, std::string("SMB reader: the reader process ended"));
    return parseReadAnswer(*answer);
  }

 private:
  Process(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  pid_t pid_;
  int fd_;
};

SmbReader::SmbReader(SmbLogon logon, SmbReaderOptions options)
    : logon_(std::move(logon)), options_(std::move(options)) {
  options_.processes = std::max<std::size_t>(1, options_.processes);
}

SmbReader::~SmbReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    failWaiting(SmbError(ECANCELED, std::string("SMB reader: closed")));
    // a read under way ends at once, so this never waits for the network; a process is reaped
    // only after its id left the table, so no id here can name another process
    for (int pid : pids_)
      if (pid != 0) ::kill(pid, SIGKILL);
  }
  wake_.notify_all();
  for (auto& lane : lanes_) lane.join();
}

void SmbReader::failWaiting(const SmbError& error) {
  for (Task& task : waiting_) task.result.set_value(error);
  waiting_.clear();
}

std::vector<SmbReadResult> SmbReader::read(std::vector<SmbReadRequest> files) {
  std::vector<std::future<SmbReadResult>> futures;
  futures.reserve(files.size());
  {
    std::lock_guard lock(mutex_);
    for (auto& file : files) {
      waiting_.push_back(Task{std::move(file), {}});
      futures.push_back(waiting_.back().result.get_future());
    }
    // a lane more for each file that no idle lane takes, up to the most processes
    const std::size_t untaken = waiting_.size() > idleLanes_ ? waiting_.size() - idleLanes_ : 0;
    const std::size_t lanes = std::min(options_.processes, lanes_.size() + untaken);
    while (lanes_.size() < lanes) {
      pids_.push_back(0);
      const std::size_t index = lanes_.size();
      lanes_.emplace_back([this, index] { lane(index); });
    }
  }
  wake_.notify_all();
  std::vector<SmbReadResult> results;
  results.reserve(futures.size());
  for (auto& future : futures) results.push_back(future.get());
  return results;
}

std::vector<int> SmbReader::processIds() const {
  std::lock_guard lock(mutex_);
  std::vector<int> running;
  for (int pid : pids_)
    if (pid != 0) running.push_back(pid);
  return running;
}

void SmbReader::lane(std::size_t index) {
  std::unique_ptr<Process> process;
  auto endProcess = [&](std::unique_lock<std::mutex>& lock) {
    pids_[index] = 0;
    lock.unlock();
    process.reset();  // kills and reaps it: never under the lock
    lock.lock();
  };
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleLanes_;
    const bool work = wake_.wait_for(lock, options_.idle, [&] { return stopping_ || !waiting_.empty(); });
    --idleLanes_;
    if (stopping_) break;
    if (!work) {  // nothing to read for a while: the process ends, the lane waits on
      if (process) endProcess(lock);
      continue;
    }
    Task task = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    std::optional<SmbReadResult> result;
    // A process that fails (ends, answers nonsense) is replaced once for the same file; what
    // the server answers (a missing file, a refused logon) is the file's result.
    for (int attempt = 0; attempt < 2 && !result; ++attempt) {
      try {
        if (!process) {
          process = Process::start(options_.program);
          {
            std::lock_guard g(mutex_);
            pids_[index] = process->pid();
            if (stopping_) ::kill(process->pid(), SIGKILL);  // started as the reader closed
          }
          process->logOn(logon_);
        }
        result = process->read(task.request);
      } catch (const LogonRefused& refused) {
        result = refused.error;
        lock.lock();
        failWaiting(refused.error);  // the other files would meet the same refusal
        endProcess(lock);
        lock.unlock();
      } catch (const SmbError& e) {
        lock.lock();
        endProcess(lock);
        if (attempt == 1 || stopping_) result = e;
        lock.unlock();
      }
    }
    task.result.set_value(std::move(*result));
    lock.lock();
  }
  if (process) endProcess(lock);
}

}  // namespace korvel::smb
