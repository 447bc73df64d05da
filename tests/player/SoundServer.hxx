#pragma once
// A private PulseAudio server for the tests, started as a process of their own: its own runtime
// and home folders, a socket in its scratch folder, and one null sink in the fixtures' format
// (48 kHz stereo float, so nothing is converted on the way). The monitor of the sink is recorded
// with parec: the capture holds exactly what the sink played, silence included.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvel::player::test {

// A child process in a process group of its own; ended (SIGKILL to its group) on destruction.
class ChildProcess {
 public:
  // Runs `argv` with standard output and error going to `output`.
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Sends `signal` to the group and waits for the process to end.
  void end(int signal);
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

class SoundServer {
 public:
  // Starts the server and points this process's SDL and PulseAudio clients at it.
  SoundServer();
  ~SoundServer();

  // Ends the server at once (SIGKILL), as a crash would; start() brings it back.
  void kill();
  void start();

  // Unloads every sink: the server runs on with no output at all, as when the only device is
  // unplugged. Then addSink() loads a new null sink by that name, which the server takes as its
  // default by itself, and recordings follow it.
  void removeSinks();
  void addSink(const std::string& name);

  // Records the sink's monitor into `file` (raw float32, 48 kHz stereo) until stopRecording().
  void startRecording(const std::filesystem::path& file);
  void stopRecording();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::string address_;
  std::string sink_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> recorder_;
};

}  // namespace korvel::player::test
