// Player benchmarks, each beside a reference measured in the same run:
//  - time from set_playlist (autoPlay) to the first non-silent sample on the output (SDL's disk
//    driver, real time), local FLAC and MP3, against ffplay -nodisp -autoexit on the same files;
//  - CPU time to decode a minute of FLAC and MP3 to the output format, against the marginal
//    CPU time of ffmpeg -i f -f null - (a one-minute file minus a one-second file);
//  - through a private PulseAudio (its sink recorded through a pipe), with stress-ng CPU workers beside
//    it (--loads, one or more counts, each --repeats times): the time from set_playlist (autoPlay)
//    to the album's first sound, against mpv's loadfile sent to an idle mpv; dropouts per minute
//    of a 30 s album, the time from pause to silence, from resume to sound, from a seek to the sound of the new
//    position and from a volume of 0 to silence, against mpv playing the same files into the same
//    sink in the same run.
#include "AudioFixtures.hxx"
#include "PlayerHarness.hxx"
#include "SoundServer.hxx"

#include "commands/player/TrackDecode.hxx"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

using namespace korvel::player;
using namespace korvel::player::test;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// True once the file holds a non-zero byte after `offset`; advances `offset`.
bool soundIn(const fs::path& file, std::size_t& offset) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.seekg(static_cast<std::streamoff>(offset));
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i < n; ++i)
      if (buffer[i] != 0) return true;
    offset += static_cast<std::size_t>(n);
  }
  return false;
}

void waitForSound(const fs::path& file) {
  std::size_t offset = 0;
  for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
    if (soundIn(file, offset)) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  throw std::runtime_error("no sound in " + file.string());
}

void diskOutput(const fs::path& file) {
  fs::remove(file);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  unsetenv("SDL_DISKAUDIODELAY");
}

double korvelFirstSound(const fs::path& track, const fs::path& capture) {
  diskOutput(capture);
  PlayerHarness h;
  auto start = Clock::now();
  h.call(
      "set_playlist",
      {{"tracks", Json::array({korvel::player::test::track(track.string(), "1")})}, {"index", 0}, {"autoPlay", true}});
  waitForSound(capture);
  return ms(Clock::now() - start);
}

double ffplayFirstSound(const fs::path& track, const fs::path& capture) {
  diskOutput(capture);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execlp("ffplay", "ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", track.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  waitForSound(capture);
  double took = ms(Clock::now() - start);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return took;
}

double childCpuMs(const std::string& command) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
         usage.ru_stime.tv_usec / 1e3;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double korvelDecodeCpuMs(const fs::path& track) {
  double start = threadCpuMs();
  DecodedTrack decoded = decodeTrackBlocking(std::nullopt, track.string(), 0.0f, 1.0f);
  decoded.source->connect(kRate, kChannels);
  std::vector<float> buffer(1024 * kChannels);
  while (decoded.source->read(buffer.data(), 1024) == 1024) {
  }
  return threadCpuMs() - start;
}

// Silences of 1 ms or more inside the sound of a capture: the dropouts.
std::size_t dropoutsIn(const fs::path& capture) {
  auto samples = readFloats(capture);
  auto runs = soundRuns(samples, kChannels);
  std::size_t dropouts = 0;
  for (std::size_t i = 1; i < runs.size(); ++i)
    if (runs[i].first - runs[i - 1].second >= kRate / 1000) ++dropouts;
  return dropouts;
}

std::size_t framesIn(const fs::path& capture) {
  std::error_code ignored;
  return static_cast<std::size_t>(fs::file_size(capture, ignored)) / (sizeof(float) * kChannels);
}

// Milliseconds of sound the sink still played after `from` (the capture's length when the pause
// was asked for): the first silence of 10 ms from there on. The recording takes what the sink
// wrote in chunks, so `from` may already lie past a sound that stopped at once: that counts as 0.
double soundAfter(const fs::path& capture, std::size_t from) {
  for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto samples = readFloats(capture);
    auto runs = soundRuns(samples, kChannels);
    for (auto [begin, end] : runs) {
      if (end <= from) continue;
      if (samples.size() / kChannels >= end + kRate / 100) return 1000.0 * double(end - from) / kRate;
    }
    if (!runs.empty() && runs.back().second <= from && runs.back().second + kRate / 5 > from &&
        samples.size() / kChannels >= from + kRate / 10)
      return 0.0;
  }
  throw std::runtime_error("the sound did not stop after the command: " + capture.filename().string());
}

// Milliseconds from `from` (the capture's length when a command was sent) to the first sound
// recorded after it. The wait is bounded in time: each look reads the whole capture, which grows
// while nothing sounds.
double silenceBefore(const fs::path& capture, std::size_t from) {
  for (auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto [begin, end] : soundRuns(readFloats(capture), kChannels))
      if (end > from) return 1000.0 * double(begin > from ? begin - from : 0) / kRate;
  }
  throw std::runtime_error("no sound after the command: " + capture.filename().string());
}

std::size_t framesOfSound(const fs::path& capture) {
  std::size_t heard = 0;
  for (auto [begin, end] : soundRuns(readFloats(capture), kChannels)) heard += end - begin;
  return heard;
}

// Waits until the capture holds `frames` more frames of sound than it held at the call.
void waitForMoreSound(const fs::path& capture, std::size_t frames) {
  std::size_t until = framesOfSound(capture) + frames;
  for (int i = 0; i < 3000; ++i) {
    if (framesOfSound(capture) >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("no sound");
}

// Waits until the capture has sound followed by `silence` frames without any.
void waitForSilenceAfterSound(const fs::path& capture, std::size_t silence = kRate / 2) {
  for (int i = 0; i < 12000; ++i) {
    auto samples = readFloats(capture);
    auto runs = soundRuns(samples, kChannels);
    if (!runs.empty() && samples.size() / kChannels >= runs.back().second + silence) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the album did not end");
}

// Waits until the capture holds `frames` frames, sound or silence: the recording runs.
void waitForFrames(const fs::path& capture, std::size_t frames) {
  for (int i = 0; i < 1000; ++i) {
    if (framesIn(capture) >= frames) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the recording does not run");
}

struct ServerFigures {
  double startMs = 0;
  std::size_t dropouts = 0;
  double pauseMs = 0;
  double resumeMs = 0;
  double seekMs = 0;
  double volumeMs = 0;
};

// The seek fixture: one second of sound, four of silence, then sound again from 5 s on. A seek to
// `kSeekTarget` during the silence is heard when the sound starts again.
constexpr double kSeekTarget = 6.0;

// Each measure records into a capture of its own, so that none has to read through another's.
ServerFigures korvelOnServer(SoundServer& server, const std::vector<fs::path>& album, const fs::path& seekTrack) {
  ServerFigures figures;
  PlayerHarness h;
  Json list = Json::array();
  for (std::size_t i = 0; i < album.size(); ++i) list.push_back(track(album[i].string(), std::to_string(i)));
  fs::path capture = server.folder() / "korvel-album.raw";
  server.startRecording(capture);
  waitForFrames(capture, kRate / 5);
  std::size_t from = framesIn(capture);
  h.call("set_playlist", {{"tracks", list}, {"index", 0}, {"autoPlay", true}});
  figures.startMs = silenceBefore(capture, from);
  waitForSilenceAfterSound(capture);
  figures.dropouts = dropoutsIn(capture);

  capture = server.folder() / "korvel-pause.raw";
  server.startRecording(capture);
  h.call("seek_index", {{"index", 0}});
  waitForMoreSound(capture, kRate);
  from = framesIn(capture);
  h.call("pause");
  figures.pauseMs = soundAfter(capture, from);
  from = framesIn(capture);
  h.call("play");
  figures.resumeMs = silenceBefore(capture, from);
  waitForMoreSound(capture, kRate / 2);
  from = framesIn(capture);
  h.call("set_volume", {{"volume", 0.0}});
  figures.volumeMs = soundAfter(capture, from);
  h.call("set_volume", {{"volume", 100.0}});

  capture = server.folder() / "korvel-seek.raw";
  server.startRecording(capture);
  h.call("set_playlist", {{"tracks", Json::array({track(seekTrack.string(), "s")})}, {"index", 0}, {"autoPlay", true}});
  waitForSilenceAfterSound(capture, kRate / 4);
  from = framesIn(capture);
  h.call("seek", {{"position", kSeekTarget}});
  figures.seekMs = silenceBefore(capture, from);
  server.stopRecording();
  return figures;
}

// One command to mpv's IPC socket.
void mpvCommand(const fs::path& socketPath, const std::string& json) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  // mpv opens its socket only once it has started, which a loaded machine can hold up for seconds.
  for (int i = 0; i < 3000; ++i) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      std::string line = json + "\n";
      if (write(fd, line.data(), line.size()) < 0) break;
      // mpv may drop a command whose connection closes before it has read it: its answer (the
      // line with the outcome, after any event lines) says it was carried out.
      std::string answer;
      char buffer[4096];
      for (auto until = Clock::now() + std::chrono::seconds(10);
           answer.find("\"error\"") == std::string::npos && Clock::now() < until;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
      }
      close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(fd);
  throw std::runtime_error("mpv does not answer on " + socketPath.string());
}

ServerFigures mpvOnServer(SoundServer& server, const std::vector<fs::path>& album, const fs::path& seekTrack) {
  ServerFigures figures;
  fs::path socketPath = server.folder() / "mpv.socket";
  auto mpv = [&](const std::vector<fs::path>& files, bool keepOpen) {
    std::vector<std::string> argv = {"mpv",        "--no-config",         "--no-video",
                                     "--ao=pulse", "--gapless-audio=yes", "--input-ipc-server=" + socketPath.string()};
    if (keepOpen) argv.push_back("--keep-open=yes");
    if (files.empty()) argv.push_back("--idle=yes");
    for (const auto& f : files) argv.push_back(f.string());
    return std::make_unique<ChildProcess>(argv, server.folder() / "mpv.log");
  };
  {
    // an idle mpv, its socket answering, is handed the album's first file
    fs::path capture = server.folder() / "mpv-start.raw";
    server.startRecording(capture);
    auto process = mpv({}, true);
    mpvCommand(socketPath, R"({"command":["get_property","idle-active"]})");
    waitForFrames(capture, kRate / 5);
    std::size_t from = framesIn(capture);
    mpvCommand(socketPath, R"({"command":["loadfile",")" + album[0].string() + R"("]})");
    figures.startMs = silenceBefore(capture, from);
  }
  {
    fs::path capture = server.folder() / "mpv-album.raw";
    server.startRecording(capture);
    auto process = mpv(album, false);
    waitForSilenceAfterSound(capture);
    figures.dropouts = dropoutsIn(capture);
  }
  {
    fs::path capture = server.folder() / "mpv-pause.raw";
    server.startRecording(capture);
    auto process = mpv(album, true);
    waitForMoreSound(capture, kRate);
    std::size_t from = framesIn(capture);
    mpvCommand(socketPath, R"({"command":["set_property","pause",true]})");
    figures.pauseMs = soundAfter(capture, from);
    from = framesIn(capture);
    mpvCommand(socketPath, R"({"command":["set_property","pause",false]})");
    figures.resumeMs = silenceBefore(capture, from);
    waitForMoreSound(capture, kRate / 2);
    from = framesIn(capture);
    mpvCommand(socketPath, R"({"command":["set_property","volume",0]})");
    figures.volumeMs = soundAfter(capture, from);
  }
  {
    fs::path capture = server.folder() / "mpv-seek.raw";
    server.startRecording(capture);
    auto process = mpv({seekTrack}, true);
    waitForMoreSound(capture, kRate / 2);
    waitForSilenceAfterSound(capture, kRate / 4);
    std::size_t from = framesIn(capture);
    mpvCommand(socketPath, R"({"command":["seek",)" + std::to_string(kSeekTarget) + R"(,"absolute"]})");
    figures.seekMs = silenceBefore(capture, from);
  }
  server.stopRecording();
  return figures;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// Options: --server-only (leave out the first-sound and CPU figures on the disk driver),
// --loads 2,4,8,16 (stress-ng CPU workers beside the sound-server runs; default two per processor),
// --repeats N (runs per load, default 1).
struct Options {
  bool serverOnly = false;
  std::vector<unsigned> loads;
  int repeats = 1;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--server-only") {
      o.serverOnly = true;
    } else if (a == "--repeats" && i + 1 < argc) {
      o.repeats = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--loads" && i + 1 < argc) {
      std::string list = argv[++i];
      for (std::size_t at = 0; at < list.size();) {
        std::size_t comma = list.find(',', at);
        o.loads.push_back(static_cast<unsigned>(std::stoul(list.substr(at, comma - at))));
        at = comma == std::string::npos ? list.size() : comma + 1;
      }
    } else {
      throw std::runtime_error("usage: player_bench [--server-only] [--loads 2,4,8] [--repeats N]");
    }
  }
  if (o.loads.empty()) o.loads.push_back(2 * std::max(1u, std::thread::hardware_concurrency()));
  return o;
}

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  AudioFixtures fixtures;
  fs::path dir = fixtures.folder();
  auto make = [&](const std::string& name, double seconds, const std::string& codec) {
    fs::path out = dir / name;
    AudioFixtures::run(
        "ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:sample_rate=48000:duration=" + std::to_string(seconds) +
        "' -f lavfi -i 'anoisesrc=seed=5:sample_rate=48000:amplitude=0.1:duration=" + std::to_string(seconds) +
        "' -filter_complex amix=inputs=2,aformat=channel_layouts=stereo " + codec + " -metadata title=Bench '" +
        out.string() + "'");
    return out;
  };
  struct Subject {
    const char* name;
    fs::path minute, second;
  } subjects[] = {
      {"FLAC", make("minute.flac", 60, "-c:a flac"), make("second.flac", 1, "-c:a flac")},
      {"MP3", make("minute.mp3", 60, "-c:a libmp3lame -b:a 256k"), make("second.mp3", 1, "-c:a libmp3lame -b:a 256k")},
  };
  fs::path capture = dir / "capture.raw";
  std::printf("%-5s %-34s %10s %10s %8s\n", "file", "measure", "korvel", "reference", "ratio");
  if (!options.serverOnly) {
    for (const auto& s : subjects) {
      std::vector<double> ours, theirs;
      for (int i = 0; i < 7; ++i) {
        ours.push_back(korvelFirstSound(s.minute, capture));
        theirs.push_back(ffplayFirstSound(s.minute, capture));
      }
      double a = median(ours), b = median(theirs);
      std::printf("%-5s %-34s %8.1fms %8.1fms %8.2f\n", s.name, "first sound (ffplay, median of 7)", a, b, a / b);
    }
    for (const auto& s : subjects) {
      std::vector<double> ours, minute, second;
      for (int i = 0; i < 5; ++i) {
        ours.push_back(korvelDecodeCpuMs(s.minute));
        minute.push_back(childCpuMs("ffmpeg -v error -nostdin -i '" + s.minute.string() + "' -f null -"));
        second.push_back(childCpuMs("ffmpeg -v error -nostdin -i '" + s.second.string() + "' -f null -"));
      }
      double a = median(ours), marginal = median(minute) - median(second);
      std::printf("%-5s %-34s %8.1fms %8.1fms %8.2f\n", s.name, "CPU per minute (ffmpeg marginal)", a, marginal,
                  a / marginal);
    }
  }
  // On a real sound server with the machine loaded.
  std::vector<fs::path> album = {make("album1.flac", 10, "-c:a flac"), make("album2.flac", 10, "-c:a flac"),
                                 make("album3.flac", 10, "-c:a flac")};
  fs::path seekTrack = dir / "seek.flac";
  AudioFixtures::run(
      "ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:sample_rate=48000:duration=10' "
      "-af \"volume='if(between(t,1,5),0,1)':eval=frame,aformat=channel_layouts=stereo\" -c:a flac '" +
      seekTrack.string() + "'");
  const double minutes = 0.5;
  auto ratio = [](double a, double b) { return b > 0 ? a / b : (a > 0 ? INFINITY : 1.0); };
  SoundServer server;
  for (unsigned workers : options.loads) {
    for (int run = 1; run <= options.repeats; ++run) {
      ChildProcess load({"stress-ng", "--cpu", std::to_string(workers), "--timeout", "600s", "--quiet"},
                        server.folder() / "stress.log");
      ServerFigures ours = korvelOnServer(server, album, seekTrack);
      ServerFigures theirs = mpvOnServer(server, album, seekTrack);
      load.end(SIGKILL);
      char measure[64];
      std::snprintf(measure, sizeof measure, "dropouts/min, %u hogs, run %d (mpv)", workers, run);
      std::printf("%-5s %-34s %10.1f %10.1f %8.2f\n", "FLAC", measure, ours.dropouts / minutes,
                  theirs.dropouts / minutes, ratio(ours.dropouts, theirs.dropouts));
      const struct {
        const char* name;
        double ours, theirs;
      } latencies[] = {{"set_playlist to sound", ours.startMs, theirs.startMs},
                       {"pause to silence", ours.pauseMs, theirs.pauseMs},
                       {"resume to sound", ours.resumeMs, theirs.resumeMs},
                       {"seek to sound", ours.seekMs, theirs.seekMs},
                       {"volume 0 to silence", ours.volumeMs, theirs.volumeMs}};
      for (const auto& l : latencies) {
        std::snprintf(measure, sizeof measure, "%s, %u hogs (mpv)", l.name, workers);
        std::printf("%-5s %-34s %8.1fms %8.1fms %8.2f\n", "FLAC", measure, l.ours, l.theirs, ratio(l.ours, l.theirs));
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
