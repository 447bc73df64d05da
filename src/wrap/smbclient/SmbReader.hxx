#pragma once
// Reads of byte windows of many files of one share at once. libsmbclient serialises every call of
// a process behind one lock (see SmbContext), so one process reads one file at a time however many
// threads ask. An SmbReader hands the files to a few reader processes instead (the program
// korvel-smb-reader), each with its own SMB connection, which the server serves side by side.
//
// The processes start as the reads need them, up to `processes`, and log on with the SmbLogon,
// which they receive over their socket (never in their arguments or environment). A process that
// has nothing to read for `idle` is ended; one that dies is started again. Every process is
// killed with this process (the kernel does it, whatever way this one ends) and reaped here.
#include "wrap/smbclient/SmbReaderProtocol.hxx"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace korvel::smb {

using SmbReadResult = std::variant<SmbFileWindows, SmbError>;

// The reader program: korvel-smb-reader beside the running executable, or else the one this
// build made. Throws nothing.
std::filesystem::path smbReaderProgram();

struct SmbReaderOptions {
  std::size_t processes = 4;
  std::chrono::steady_clock::duration idle = std::chrono::seconds(30);
  std::filesystem::path program = smbReaderProgram();
};

class SmbReader {
 public:
  explicit SmbReader(SmbLogon logon, SmbReaderOptions options = {});
  // Kills every process and reaps it; reads still waiting or under way fail. Does not wait for
  // the network.
  ~SmbReader();
  SmbReader(const SmbReader&) = delete;
  SmbReader& operator=(const SmbReader&) = delete;

  // The windows of each file, in the order of `files`; a file that cannot be read fails alone
  // with its SmbError (a logon that fails, "SMB connect failed: " and the server's reason, is
  // every waiting file's failure). Blocks until all are
  // read: run it on the blocking pool. Thread-safe.
  std::vector<SmbReadResult> read(std::vector<SmbReadRequest> files);

  // The processes running now, by their process ids (for tests). Thread-safe.
  std::vector<int> processIds() const;

 private:
  struct Task {
    SmbReadRequest request;
    std::promise<SmbReadResult> result;
  };
  class Process;
  void lane(std::size_t index);
  void failWaiting(const SmbError& error);  // with mutex_ held

  SmbLogon logon_;
  SmbReaderOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> waiting_;
  std::vector<std::thread> lanes_;
  std::vector<int> pids_;  // by lane; 0: no process
  std::size_t idleLanes_ = 0;
  bool stopping_ = false;
};

}  // namespace korvel::smb
