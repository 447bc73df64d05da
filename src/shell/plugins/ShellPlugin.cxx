#include "shell/plugins/ShellPlugin.hxx"

#include "shell/ScopeMatch.hxx"
#include "shell/plugins/PluginCommands.hxx"
#include "base/Utf8.hxx"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace korvel::shell {

namespace fs = std::filesystem;

std::optional<fs::path> locateSidecar(const std::string& name) {
  std::string base = fs::path(name).filename().string();
  if (base.empty()) return std::nullopt;
  auto runnable = [](const fs::path& p) { return ::access(p.c_str(), X_OK) == 0 && !fs::is_directory(p); };
  if (const char* path = std::getenv("PATH")) {
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
      if (!dir.empty() && runnable(fs::path(dir) / base)) return fs::path(dir) / base;
  }
  fs::path fallback = fs::path("/usr/sbin") / base;
  if (runnable(fallback)) return fallback;
  return std::nullopt;
}

namespace {

struct Spawned {
  pid_t pid;
  int out, err;
};

Spawned start(const fs::path& program, const std::vector<std::string>& args, const std::optional<std::string>& cwd) {
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw CommandFailure(std::string("cannot start: ") + std::strerror(errno));
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]), ::close(outPipe[1]);
    throw CommandFailure(std::string("cannot start: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  std::vector<char*> argv;
  std::string file = program.string();
  argv.push_back(file.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(outPipe[0]), ::close(errPipe[0]);
    throw CommandFailure("cannot start " + file + ": " + std::strerror(rc));
  }
  return {pid, outPipe[0], errPipe[0]};
}

// Reads both pipes to their end, handing each complete line (and a last unfinished one) to
// `line(isErr, text)`; then waits for the child to end, calls `ended` while the ended child still
// holds its pid (so nothing can signal a stranger that reuses it), reaps it and answers its code
// and signal.
Json drain(const Spawned& s, const std::function<void(bool, std::string)>& line, const std::function<void()>& ended) {
  std::string pending[2];
  pollfd fds[2] = {{s.out, POLLIN, 0}, {s.err, POLLIN, 0}};
  int open = 2;
  char buffer[8192];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (!pending[i].empty()) line(i == 1, base::lossyUtf8(pending[i])), pending[i].clear();
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      pending[i].append(buffer, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = pending[i].find('\n')) != std::string::npos) {
        std::string text = pending[i].substr(0, nl);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        line(i == 1, base::lossyUtf8(text));
        pending[i].erase(0, nl + 1);
      }
    }
  }
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  ended();
  int status = 0;
  while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
  }
  Json end = {{"code", nullptr}, {"signal", nullptr}};
  if (WIFEXITED(status)) end["code"] = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end["signal"] = WTERMSIG(status);
  return end;
}

// The media server's configuration: the settings, then one audio folder line per folder.
std::string mediaServerConfig(const fs::path& folder, const std::vector<fs::path>& mediaFolders) {
  std::string text = "friendly_name=Korvel Music\nport=8200\ninotify=yes\nnotify_interval=60\n";
  text += "db_dir=" + (folder / "db").string() + "\n";
  text += "log_dir=" + (folder / "logs").string() + "\n";
  text += "presentation_url=http://localhost:8200/";
  for (const auto& media : mediaFolders) text += "\nmedia_dir=A," + media.string();
  return text;
}

bool hasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Writes `text` to `file` through a temporary file beside it.
void replaceFile(const fs::path& file, const std::string& text) {
  const fs::path temporary = file.string() + ".tmp";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw CommandFailure("cannot write " + file.string() + ": " + std::strerror(errno));
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = errno;
  if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw CommandFailure("cannot write " + file.string() + ": " + std::strerror(written ? errno : error));
  }
}

}  // namespace

// The running children: their pids (to end them when the plugin ends) and reader threads, and the
// media server this run started.
struct ShellPlugin::Children {
  std::mutex mutex;
  std::set<pid_t> pids;
  std::vector<std::thread> threads;
  pid_t mediaServer = 0;           // while it runs
  std::vector<Reply> stopReplies;  // stop_media_server calls waiting for its end

  // Follows a started child on a thread of its own: its lines and its end go to `events`;
  // `executeReply` (execute) is answered with everything once it ended. Caller holds `mutex`.
  static void follow(const std::shared_ptr<Children>& self, Spawned child, ChannelPtr events,
                     std::optional<Reply> executeReply) {
    self->pids.insert(child.pid);
    self->threads.emplace_back([child, events, executeReply, children = self] {
      std::string out, err;
      std::vector<Reply> stopped;
      Json end = drain(
          child,
          [&](bool isErr, std::string text) {
            if (events) events->send({{"event", isErr ? "Stderr" : "Stdout"}, {"payload", text}});
            if (executeReply) (isErr ? err : out) += text + "\n";
          },
          [&] {
            std::lock_guard lock(children->mutex);
            children->pids.erase(child.pid);
            if (children->mediaServer == child.pid) {
              children->mediaServer = 0;
              stopped.swap(children->stopReplies);
            }
          });
      if (events) events->send({{"event", "Terminated"}, {"payload", end}});
      for (auto& reply : stopped) reply.ok(true);
      if (executeReply)
        executeReply->ok({{"code", end["code"]}, {"signal", end["signal"]}, {"stdout", out}, {"stderr", err}});
    });
  }
};

ShellPlugin::ShellPlugin(MediaServerSetup mediaServer)
    : children_(std::make_shared<Children>()), mediaServer_(std::move(mediaServer)) {}

ShellPlugin::~ShellPlugin() {
  auto signalAll = [this](int sig) {
    std::lock_guard lock(children_->mutex);
    for (pid_t pid : children_->pids) ::kill(pid, sig);
    return !children_->pids.empty();
  };
  // SIGTERM first; a child that is still there after three seconds is killed.
  if (signalAll(SIGTERM)) {
    for (int i = 0; i < 60; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard lock(children_->mutex);
      if (children_->pids.empty()) break;
    }
    signalAll(SIGKILL);
  }
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(children_->mutex);
    threads.swap(children_->threads);
  }
  for (auto& t : threads) t.join();
}

const PluginCommands<ShellPlugin::Command> ShellPlugin::kCommands{
    {"spawn", &ShellPlugin::spawn},
    {"execute", &ShellPlugin::execute},
    {"start_media_server", &ShellPlugin::startMediaServer},
    {"stop_media_server", &ShellPlugin::stopMediaServer},
};

bool ShellPlugin::invoke(Shell&, const std::string& command, CommandArgs args, const CallScopes& scopes, Reply reply) {
  return kCommands.run(command, reply, [&](Command handler) { (this->*handler)(args, scopes, reply); });
}

void ShellPlugin::spawn(const CommandArgs& args, const CallScopes& scopes, const Reply& reply) {
  runProgram(args, scopes, reply, true);
}

void ShellPlugin::execute(const CommandArgs& args, const CallScopes& scopes, const Reply& reply) {
  runProgram(args, scopes, reply, false);
}

void ShellPlugin::runProgram(const CommandArgs& args, const CallScopes& scopes, const Reply& reply, bool spawned) {
  auto program = args.text("program");
  const Json& body = args.body();
  std::vector<std::string> argv;
  if (body.contains("args") && !body["args"].is_null()) {
    if (!body["args"].is_array()) throw CommandFailure(args.argumentError("args", "invalid type: expected a sequence"));
    for (auto& a : body["args"]) {
      if (!a.is_string())
        throw CommandFailure(args.argumentError("args", "invalid type: expected a sequence of strings"));
      argv.push_back(a.get<std::string>());
    }
  }
  bool sidecar = body.contains("sidecar") && !body["sidecar"].is_null() && args.boolean("sidecar");
  std::optional<std::string> cwd;
  if (body.contains("options") && body["options"].is_object() && body["options"].contains("cwd") &&
      body["options"]["cwd"].is_string())
    cwd = body["options"]["cwd"].get<std::string>();
  if (!programInScope(program, sidecar, argv, scopeListsOf(scopes)))
    throw CommandFailure("program not allowed on the configured scope: " + program);
  std::optional<fs::path> file;
  if (sidecar) {
    file = locateSidecar(program);
    if (!file) throw CommandFailure("the sidecar " + program + " was not found on PATH or in /usr/sbin");
  } else {
    file = program.find('/') == std::string::npos ? locateSidecar(program) : std::optional<fs::path>(program);
    if (!file) throw CommandFailure("the program " + program + " was not found");
  }
  ChannelPtr events = spawned ? args.channel("onEvent") : nullptr;
  std::lock_guard lock(children_->mutex);
  Spawned child = start(*file, argv, cwd);
  if (spawned) reply.ok(child.pid);
  Children::follow(children_, child, events, spawned ? std::nullopt : std::optional<Reply>(reply));
}

void ShellPlugin::startMediaServer(const CommandArgs& args, const CallScopes&, const Reply& reply) {
  if (mediaServer_.folder.empty() || !mediaServer_.admit)
    throw CommandFailure("the media server is not set up in this program");
  const Json& list = args.member("folders");
  if (!list.is_array() || list.empty())
    throw CommandFailure(args.argumentError("folders", "expected a list of one or more folder paths"));
  std::vector<fs::path> folders;
  for (const Json& entry : list) {
    if (!entry.is_string()) throw CommandFailure(args.argumentError("folders", "every folder must be a path"));
    const std::string text = entry.get<std::string>();
    // a line break would end the configuration line early and start a setting of its own
    if (hasControlCharacter(text))
      throw CommandFailure("The folder path " + Json(text).dump() + " holds a line break or a control character");
    const fs::path folder(text);
    if (!folder.is_absolute()) throw CommandFailure("The folder " + text + " is not an absolute path");
    mediaServer_.admit(folder);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw CommandFailure("The folder " + text + " does not exist");
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  const auto program = locateSidecar("binaries/minidlnad");
  if (!program) throw CommandFailure("the sidecar binaries/minidlnad was not found on PATH or in /usr/sbin");
  ChannelPtr events = args.channel("onEvent");
  std::lock_guard lock(children_->mutex);
  if (children_->mediaServer != 0)
    throw CommandFailure("MiniDLNA is already running (PID " + std::to_string(children_->mediaServer) + ")");
  const fs::path& home = mediaServer_.folder;
  for (const auto& sub : {home, home / "db", home / "logs"}) {
    std::error_code ec;
    fs::create_directories(sub, ec);
    if (ec) throw CommandFailure("cannot create " + sub.string() + ": " + ec.message());
  }
  const fs::path conf = home / "minidlna.conf";
  replaceFile(conf, mediaServerConfig(home, folders));
  Spawned child = start(*program, {"-f", conf.string(), "-P", (home / "minidlna.pid").string(), "-S"}, std::nullopt);
  children_->mediaServer = child.pid;
  reply.ok(child.pid);
  Children::follow(children_, child, events, std::nullopt);
}

void ShellPlugin::stopMediaServer(const CommandArgs&, const CallScopes&, const Reply& reply) {
  std::lock_guard lock(children_->mutex);
  const pid_t pid = children_->mediaServer;
  if (pid == 0) {
    reply.ok(false);
    return;
  }
  children_->stopReplies.push_back(reply);
  // the pid is still this child's: it is forgotten only once the ended child was seen
  ::kill(pid, SIGTERM);
  children_->threads.emplace_back([pid, children = children_] {
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard lock(children->mutex);
      if (children->mediaServer != pid) return;
    }
    std::lock_guard lock(children->mutex);
    if (children->mediaServer == pid) ::kill(pid, SIGKILL);
  });
}

}  // namespace korvel::shell
