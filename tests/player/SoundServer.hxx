#pragma once
// A private PulseAudio server for the tests, started as a process of their own: its own runtime
// and home folders, a socket in its scratch folder, and one sink in the fixtures' format (48 kHz
// stereo float, so nothing is converted on the way). The sink plays by the system clock, as a
// device would, and writes what it plays into a pipe: the capture holds exactly what the sink
// played, silence included.
//
// A sink's monitor would not do: after a stream's underrun the server rewinds the sink and plays
// the sound in place of the silence it had rendered ahead, but the monitor has already passed
// that silence on and drops the rewritten stretch, so a capture of it loses sound that a listener
// hears. What the pipe sink has written stays written.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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

// Copies what a sink writes into its pipe to a file, whole frames only, until destroyed.
class PipeRecorder {
 public:
  // Throws when the pipe cannot be opened. What the pipe held before is dropped: the recording
  // starts now.
  PipeRecorder(const std::filesystem::path& pipe, const std::filesystem::path& file, std::size_t frameBytes);
  ~PipeRecorder();
  PipeRecorder(const PipeRecorder&) = delete;
  PipeRecorder& operator=(const PipeRecorder&) = delete;

  // Once the sink has gone (unloaded, or its server ended): reads what the pipe still holds, up
  // to its end, and stops recording.
  void finishWhenTheSinkEnds();

 private:
  void run();
  int pipe_ = -1;
  int file_ = -1;
  std::size_t frameBytes_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> untilEnd_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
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
  // unplugged. Then addSink() loads a new sink by that name, which the server takes as its
  // default by itself, and recordings follow it.
  void removeSinks();
  void addSink(const std::string& name);

  // Records what the sink plays into `file` (raw float32, 48 kHz stereo) until stopRecording().
  void startRecording(const std::filesystem::path& file);
  void stopRecording();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::string address_;
  std::string sink_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<PipeRecorder> recorder_;

  std::filesystem::path pipeOf(const std::string& sink) const { return folder_ / (sink + ".fifo"); }
  std::string loadSink(const std::string& name) const;
};

}  // namespace korvel::player::test
