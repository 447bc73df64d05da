/*
 * Moves files between disk and HTTP servers for the page's calls. Each call builds a shared state
 * object and a curl request on the calling thread, then posts to the blocking pool, where the path
 * is checked against the scopes and the file opened. From there the Multi drives the transfer
 * through the head, data and done handlers, which hold the state by shared_ptr and so keep it
 * alive. The call is answered once: by an early check, by the pool task, or by the done handler.
 */
#include "shell/plugins/UploadPlugin.hxx"

#include "shell/Shell.hxx"
#include "shell/plugins/HttpErrorText.hxx"
#include "shell/plugins/HttpHeaders.hxx"
#include "shell/plugins/PluginCommands.hxx"
#include "base/Utf8.hxx"
#include "wrap/curl/CurlMulti.hxx"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::shell {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// What a download and an upload share: the address, the answer to the call, and the progress,
// sent on its channel at most ten times a second and at the end.
struct Transfer {
  std::string url;
  Reply reply;
  ChannelPtr progress;
  Json id;
  // `done` only grows, while `sinceLast` returns to 0 with each report. `total` stays 0 until a
  // download's Content-Length or an upload's file size is known.
  std::uint64_t total = 0, done = 0, sinceLast = 0;
  // Both clocks start when the state is made, so time spent waiting for the pool and for the
  // connection counts as transfer time.
  Clock::time_point started = Clock::now(), lastMessage = Clock::now();

  void count(std::uint64_t bytes) {
    done += bytes;
    sinceLast += bytes;
    if (Clock::now() - lastMessage >= std::chrono::milliseconds(100)) report();
  }
  // The speed is the average since `started`, not the current rate: 5,000,000 bytes after 2
  // seconds gives 2,500,000. Without a channel only the counters are reset.
  void report() {
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (progress)
      progress->send({{"id", id},
                      {"progress", sinceLast},
                      {"progressTotal", done},
                      {"total", total},
                      {"transferSpeed", static_cast<std::uint64_t>(seconds > 0 ? done / seconds : 0)}});
    sinceLast = 0;
    lastMessage = Clock::now();
  }
};

// One download's state, used only on the Multi's worker thread after the start.
struct Download : Transfer {
  fs::path target, temp;
  int fd = -1;
  std::optional<std::string> error;  // set when the download is already lost
  std::uint64_t maxBytes = UINT64_MAX;
  // Hides Transfer::id, the page's own id, which report() still sends because it is compiled
  // against the base. Through a Download `id` is the Multi's number; through a Transfer& it is the
  // page's.
  std::atomic<curl::Multi::Id> id{0};  // 0 until the transfer is queued
  std::atomic<bool> tooLarge{false};

  // Nothing else closes `fd` for a download given up midway, since Download has no destructor of
  // its own. With `fd` already -1 it only removes the temporary file.
  void discard() {
    if (fd >= 0) ::close(fd), fd = -1;
    ::unlink(temp.c_str());
  }
};

// One upload's state: the file read piecewise as the request body, the answer's body kept.
struct Upload : Transfer {
  std::string method;
  fs::path source;
  int fd = -1;
  long status = 0;
  std::string answer;

  // Closing here covers each way an upload can end, including a failed check after the open.
  ~Upload() {
    if (fd >= 0) ::close(fd);
  }
  // Fills `out` from the file; a read error ends the body early, which fails the transfer.
  std::ptrdiff_t read(char* out, std::size_t length) {
    for (;;) {
      auto n = ::read(fd, out, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? -1 : 0;
      // Bytes count as soon as they are read for sending, so progress can run ahead of what the
      // server has received.
      count(static_cast<std::uint64_t>(n));
      return n;
    }
  }
};

constexpr std::size_t kAnswerLimit = 1 << 20;  // a server's answer to an upload is a short text

// Reads the arguments both commands take into `t` and `request`; answers the file's path.
fs::path readTransfer(const CommandArgs& args, Transfer& t, curl::Request& request) {
  // Failures are thrown rather than answered, because `t.reply` is not set yet; both callers catch
  // them and answer through their own `reply`.
  t.url = args.text("url");
  if (!isHttpUrl(t.url)) throw CommandFailure("url scheme is not allowed (only http and https): " + t.url);
  fs::path file = args.text("filePath");
  if (!file.is_absolute()) throw CommandFailure("the file path must be absolute: " + file.string());
  if (args.body().contains("onProgress") && !args.body()["onProgress"].is_null())
    t.progress = args.channel("onProgress");
  t.id = args.body().value("id", Json(nullptr));
  request.url = t.url;
  request.headers = headerLines(args, "headers");
  return file;
}

}  // namespace

UploadPlugin::UploadPlugin(ScopeLists fsScope, std::shared_ptr<FsRuntimeScope> runtimeScope)
    : fsScope_(std::move(fsScope)), runtimeScope_(std::move(runtimeScope)), multi_(std::make_unique<curl::Multi>()) {}

UploadPlugin::~UploadPlugin() { multi_.reset(); }

namespace {
bool isLeftoverName(std::string_view name) {
  constexpr std::string_view suffix = ".part";
  constexpr std::size_t hexDigits = 12;
  // The shortest match has 20 characters, such as ".a.0123456789ab.part": dot, one name character,
  // dot, 12 digits, suffix. This check also keeps the subtractions below from wrapping around.
  if (name.size() < 1 + 1 + 1 + hexDigits + suffix.size() || name.front() != '.') return false;
  if (name.substr(name.size() - suffix.size()) != suffix) return false;
  std::string_view hex = name.substr(name.size() - suffix.size() - hexDigits, hexDigits);
  if (name[name.size() - suffix.size() - hexDigits - 1] != '.') return false;
  return std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
}  // namespace

std::size_t UploadPlugin::removeLeftovers(const fs::path& folder) noexcept {
  std::size_t removed = 0;
  std::error_code ec;
  // A missing or unreadable folder sets `ec` at once, so the loop never runs and the answer is 0.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isLeftoverName(it->path().filename().string())) continue;
    std::error_code kind;
    // A folder that happens to carry such a name is left alone.
    if (!it->is_regular_file(kind) || kind) continue;
    if (std::error_code gone; fs::remove(it->path(), gone) && !gone) ++removed;
  }
  return removed;
}

void UploadPlugin::setup(Shell& shell) {
  // Before the page runs, so no download of this run has a temporary file yet.
  for (const char* folder : {"tracks", "covers", "exports"}) removeLeftovers(shell.paths().localData / folder);
}

const PluginCommands<UploadPlugin::Command> UploadPlugin::kCommands{
    {"download", &UploadPlugin::download},
    {"upload", &UploadPlugin::upload},
};

bool UploadPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) {
  // The call's own scopes go unused: paths are checked against `fsScope_` and `runtimeScope_`
  // instead.
  return kCommands.run(command, reply, [&](Command handler) { (this->*handler)(shell, std::move(args), reply); });
}

void UploadPlugin::download(Shell& shell, CommandArgs args, Reply reply) {
  auto d = std::make_shared<Download>();
  curl::Request request;
  try {
    d->target = readTransfer(args, *d, request);
  } catch (const CommandFailure& e) {
    reply.fail(e.value());
    return;
  }
  d->reply = reply;
  // Absent or null leaves the cap at UINT64_MAX; 0 is a real cap that refuses the first byte of a
  // body.
  if (auto cap = args.body().find("maxBytes"); cap != args.body().end() && !cap->is_null()) {
    try {
      d->maxBytes = args.u64("maxBytes");
    } catch (const CommandFailure& e) {
      reply.fail(e.value());
      return;
    }
  }
  // The scope check and the file creation touch the file system: off the main thread.
  boost::asio::post(shell.runtime().blockingPool(), [this, d, localData = shell.paths().localData,
                                                     request = std::move(request)]() mutable {
    try {
      d->target = requireScopedPath(d->target, {&fsScope_}, localData, runtimeScope_.get());
      // Checked up front, since renaming a file over a folder would fail only after the whole body
      // had arrived.
      if (fs::is_directory(d->target)) throw CommandFailure("the download target is a folder: " + d->target.string());
      // Kept in the target's folder so that the final rename stays on one file system and replaces
      // the target in one step. The name's form must stay in step with isLeftoverName, or setup no
      // longer clears files left by a killed process.
      d->temp = d->target.parent_path() / ("." + d->target.filename().string() + "." + randomHex(6) + ".part");
      // O_EXCL refuses a name that already exists, so two downloads to one target never write into
      // the same temporary file.
      d->fd = ::open(d->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (d->fd < 0) throw CommandFailure("failed to create " + d->target.string() + ": " + std::strerror(errno));
    } catch (const std::exception& e) {
      d->reply.fail(std::string(e.what()));
      return;
    }
    curl::Multi::Handlers handlers;
    handlers.head = [d](const curl::ResponseHead& head) {
      // The error is only noted; the body is still read to its end, and the done handler then
      // answers with this text.
      if (head.status < 200 || head.status > 299) {
        d->error = "download of " + d->url + " failed: HTTP " + std::to_string(head.status);
        return;
      }
      for (auto& [n, v] : head.headers)
        if (strcasecmp(n.c_str(), "content-length") == 0) std::from_chars(v.data(), v.data() + v.size(), d->total);
    };
    handlers.data = [d, multi = multi_.get()](std::string_view piece) {
      if (d->error) return !d->tooLarge;  // an error page: read and dropped
      // With a cap of 1000 and 900 bytes written, a piece of 100 passes and one of 101 is refused
      // whole.
      if (d->done + piece.size() > d->maxBytes) {
        // an endless or oversized answer: stopped here, and its temporary file goes
        d->error =
            "download of " + d->url + " failed: the answer is larger than " + std::to_string(d->maxBytes) + " bytes";
        // Set before `id` is read, while the starting thread stores `id` before it reads
        // `tooLarge`. Whichever side comes second sees the other's value, so the cancel is issued
        // even if data arrives before start() has returned.
        d->tooLarge = true;
        if (const auto id = d->id.load()) multi->cancel(id);
        return false;
      }
      while (!piece.empty()) {
        // A write may take only part of the piece, so the loop goes on with the rest.
        auto n = ::write(d->fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          d->error = "failed to write " + d->target.string() + ": " + std::strerror(errno);
          return true;
        }
        piece.remove_prefix(static_cast<std::size_t>(n));
        d->count(static_cast<std::uint64_t>(n));
      }
      return true;
    };
    handlers.done = [d](const curl::Failure* failure) {
      if (failure) {
        d->discard();
        // A stopped oversized download also arrives as a failure, and its own text tells more than
        // the transfer's.
        d->reply.fail(d->tooLarge ? *d->error : httpFailureText(d->url, *failure));
        return;
      }
      if (d->error) {
        d->discard();
        d->reply.fail(*d->error);
        return;
      }
      if (::close(d->fd) != 0 || ::rename(d->temp.c_str(), d->target.c_str()) != 0) {
        // Taken before discard(), whose unlink can change errno.
        std::string why = std::strerror(errno);
        // The descriptor has been handed to close already; closing it again could hit a file
        // opened meanwhile by another thread.
        d->fd = -1;
        d->discard();
        d->reply.fail("failed to write " + d->target.string() + ": " + why);
        return;
      }
      d->fd = -1;
      // Sent before the answer, so the channel has the final count when the call resolves.
      d->report();
      d->reply.ok();
    };
    d->id = multi_->start(std::move(request), std::move(handlers));
    if (d->tooLarge) multi_->cancel(d->id);  // stopped before its number was known
  });
}

void UploadPlugin::upload(Shell& shell, CommandArgs args, Reply reply) {
  auto u = std::make_shared<Upload>();
  curl::Request request;
  try {
    u->source = readTransfer(args, *u, request);
    u->method = "POST";
    // A method that is not a string becomes "" and fails the check below. The comparison is
    // case-sensitive, so "put" is refused.
    if (auto m = args.body().find("method"); m != args.body().end() && !m->is_null())
      u->method = m->is_string() ? m->get<std::string>() : "";
    if (u->method != "POST" && u->method != "PUT" && u->method != "PATCH")
      throw CommandFailure(args.argumentError("method", "the method must be POST, PUT or PATCH"));
    request.method = u->method;
  } catch (const CommandFailure& e) {
    reply.fail(e.value());
    return;
  }
  u->reply = reply;
  boost::asio::post(shell.runtime().blockingPool(),
                    [this, u, localData = shell.paths().localData, request = std::move(request)]() mutable {
                      try {
                        u->source = requireScopedPath(u->source, {&fsScope_}, localData, runtimeScope_.get());
                        u->fd = ::open(u->source.c_str(), O_RDONLY | O_CLOEXEC);
                        struct stat st {};
                        // Type and size come from the open descriptor, so they describe the very
                        // file that is then read, even if the path is replaced meanwhile.
                        if (u->fd < 0 || ::fstat(u->fd, &st) != 0)
                          throw CommandFailure("failed to open " + u->source.string() + ": " + std::strerror(errno));
                        if (!S_ISREG(st.st_mode))
                          throw CommandFailure("the upload source is not a file: " + u->source.string());
                        u->total = static_cast<std::uint64_t>(st.st_size);
                      } catch (const std::exception& e) {
                        u->reply.fail(std::string(e.what()));
                        return;
                      }
                      request.bodySize = u->total;
                      request.bodyReader = [u](char* out, std::size_t length) { return u->read(out, length); };
                      curl::Multi::Handlers handlers;
                      handlers.head = [u](const curl::ResponseHead& head) { u->status = head.status; };
                      handlers.data = [u](std::string_view piece) {
                        // Past the limit the rest is read and dropped, so a long answer does not
                        // fail an upload that succeeded.
                        if (u->answer.size() < kAnswerLimit)
                          u->answer.append(piece.substr(0, kAnswerLimit - u->answer.size()));
                        return true;
                      };
                      handlers.done = [u](const curl::Failure* failure) {
                        if (failure) return u->reply.fail(httpFailureText(u->url, *failure));
                        if (u->status < 200 || u->status > 299)
                          return u->reply.fail("upload to " + u->url + " failed: HTTP " + std::to_string(u->status));
                        u->report();
                        // The cut at kAnswerLimit can split a multi-byte character, and a server
                        // may send other encodings, hence lossyUtf8 before the bytes become JSON
                        // text.
                        u->reply.ok(Json(base::lossyUtf8(u->answer)));
                      };
                      multi_->start(std::move(request), std::move(handlers));
                    });
}

}  // namespace korvel::shell
