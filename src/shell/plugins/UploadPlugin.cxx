#include "shell/plugins/UploadPlugin.hxx"

#include "shell/Shell.hxx"
#include "shell/plugins/HttpErrorText.hxx"
#include "shell/plugins/HttpHeaders.hxx"
#include "wrap/curl/CurlMulti.hxx"

#include <boost/asio/post.hpp>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace korvel::shell {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// One download's state, used only on the Multi's worker thread after the start.
struct Download {
  std::string url;
  fs::path target, temp;
  int fd = -1;
  ChannelPtr progress;
  Json id;
  Reply reply;
  std::optional<std::string> error;  // set when the download is already lost
  std::uint64_t total = 0, done = 0, sinceLast = 0;
  Clock::time_point started = Clock::now(), lastMessage = Clock::now();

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

  void discard() {
    if (fd >= 0) ::close(fd), fd = -1;
    ::unlink(temp.c_str());
  }
};

}  // namespace

UploadPlugin::UploadPlugin(ScopeLists fsScope, std::shared_ptr<FsRuntimeScope> runtimeScope)
    : fsScope_(std::move(fsScope)), runtimeScope_(std::move(runtimeScope)), multi_(std::make_unique<curl::Multi>()) {}

UploadPlugin::~UploadPlugin() { multi_.reset(); }

bool UploadPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) {
  if (command != "download") return false;
  auto d = std::make_shared<Download>();
  curl::Request request;
  try {
    d->url = args.text("url");
    if (!isHttpUrl(d->url)) throw CommandFailure("url scheme is not allowed (only http and https): " + d->url);
    fs::path requested = args.text("filePath");
    if (!requested.is_absolute()) throw CommandFailure("the file path must be absolute: " + requested.string());
    if (args.body().contains("onProgress") && !args.body()["onProgress"].is_null())
      d->progress = args.channel("onProgress");
    d->id = args.body().value("id", Json(nullptr));
    request.url = d->url;
    request.headers = headerLines(args, "headers");
    d->target = requested;
  } catch (const CommandFailure& e) {
    reply.fail(e.value());
    return true;
  }
  d->reply = reply;
  // The scope check and the file creation touch the file system: off the main thread.
  boost::asio::post(shell.runtime().blockingPool(), [this, d, localData = shell.paths().localData,
                                                     request = std::move(request)]() mutable {
    try {
      d->target = requireScopedPath(d->target, {&fsScope_}, localData, runtimeScope_.get());
      if (fs::is_directory(d->target)) throw CommandFailure("the download target is a folder: " + d->target.string());
      d->temp = d->target.parent_path() / ("." + d->target.filename().string() + "." + randomHex(6) + ".part");
      d->fd = ::open(d->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (d->fd < 0) throw CommandFailure("failed to create " + d->target.string() + ": " + std::strerror(errno));
    } catch (const std::exception& e) {
      d->reply.fail(std::string(e.what()));
      return;
    }
    curl::Multi::Handlers handlers;
    handlers.head = [d](const curl::ResponseHead& head) {
      if (head.status < 200 || head.status > 299) {
        d->error = "download of " + d->url + " failed: HTTP " + std::to_string(head.status);
        return;
      }
      for (auto& [n, v] : head.headers)
        if (strcasecmp(n.c_str(), "content-length") == 0) std::from_chars(v.data(), v.data() + v.size(), d->total);
    };
    handlers.data = [d](std::string_view piece) {
      if (d->error) return true;  // an error page: read and dropped
      while (!piece.empty()) {
        auto n = ::write(d->fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          d->error = "failed to write " + d->target.string() + ": " + std::strerror(errno);
          return true;
        }
        piece.remove_prefix(static_cast<std::size_t>(n));
        d->done += static_cast<std::uint64_t>(n);
        d->sinceLast += static_cast<std::uint64_t>(n);
      }
      if (Clock::now() - d->lastMessage >= std::chrono::milliseconds(100)) d->report();
      return true;
    };
    handlers.done = [d](const curl::Failure* failure) {
      if (failure) {
        d->discard();
        d->reply.fail(httpFailureText(d->url, *failure));
        return;
      }
      if (d->error) {
        d->discard();
        d->reply.fail(*d->error);
        return;
      }
      if (::close(d->fd) != 0 || ::rename(d->temp.c_str(), d->target.c_str()) != 0) {
        std::string why = std::strerror(errno);
        d->fd = -1;
        d->discard();
        d->reply.fail("failed to write " + d->target.string() + ": " + why);
        return;
      }
      d->fd = -1;
      d->report();
      d->reply.ok();
    };
    multi_->start(std::move(request), std::move(handlers));
  });
  return true;
}

}  // namespace korvel::shell
