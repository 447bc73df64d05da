#pragma once
// Many libcurl transfers driven by one worker thread ("multi handle"), for bodies that arrive
// piecewise, can be held back while nobody reads them, and can be cancelled at any point. Like
// Easy, only http and https are allowed; the proxy environment variables (http_proxy,
// https_proxy, no_proxy) apply as libcurl reads them. A redirect is followed only to the scheme
// of the request's own address, and, when the first peer was a public address, only to public
// addresses (isPublicAddress): a service on the internet cannot send a request on to this
// computer or the local network, while a local service may redirect anywhere.
//
// The handlers of a transfer run on the worker thread, one at a time; they must not block for
// long and must not call back into the Multi synchronously except through start/resume/cancel,
// which are thread-safe and never block.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::curl {

struct Request {
  std::string url;
  std::string method = "GET";        // "HEAD" asks for no body
  std::vector<std::string> headers;  // "Name: value" lines
  std::optional<std::string> body;
  // A body read piecewise instead of `body`: `bodySize` bytes, each call filling up to `length`
  // bytes at `out` and answering how many it filled: 0 only at the end, below 0 to fail the
  // transfer. Runs on the worker thread.
  std::function<std::ptrdiff_t(char* out, std::size_t length)> bodyReader;
  std::uint64_t bodySize = 0;
  std::chrono::milliseconds connectTimeout{0};  // 0: libcurl's own (300 s)
  long maxRedirects = 10;                       // 0: redirects are not followed
};

struct ResponseHead {
  long status = 0;
  std::string reason;
  std::string url;                                           // after redirects
  std::vector<std::pair<std::string, std::string>> headers;  // of the final response, in order
};

// Why a transfer ended without success.
struct Failure {
  enum class Kind {
    Cancelled,       // cancel() or the Multi's end
    NameResolution,  // the host (or the proxy) name could not be resolved
    TimedOut,        // the connect time-out (or the system's) ran out
    Refused,         // the peer refused the connection
    Unreachable,     // no route to the network or host
    Other,
  };
  Kind kind = Kind::Other;
  int code = 0;      // the CURLcode
  int osErrno = 0;   // the system's errno of the last connect attempt, 0 when none
  std::string text;  // libcurl's description
  bool cancelled() const noexcept { return kind == Kind::Cancelled; }
};

class Multi {
 public:
  using Id = std::uint64_t;
  struct Handlers {
    // Once, before the first piece of the body (also when there is none).
    std::function<void(const ResponseHead&)> head;
    // Each piece of the body; the piece is consumed. Returning false holds the transfer back
    // after this piece until resume().
    std::function<bool(std::string_view)> data;
    // Once, last: nullptr on success.
    std::function<void(const Failure*)> done;
  };

  // Makes nothing yet: the first transfer loads libcurl and starts the worker thread. When libcurl
  // cannot be loaded (or make its handle), that transfer fails through `done`, and the next one
  // tries again.
  Multi();
  // Cancels every transfer (their `done` runs with `cancelled`) and joins the worker.
  ~Multi();
  Multi(const Multi&) = delete;
  Multi& operator=(const Multi&) = delete;

  // Queues a transfer. A request libcurl refuses fails through `done`, called on this thread.
  Id start(Request request, Handlers handlers);
  // Lets a held-back transfer continue.
  void resume(Id id);
  // Ends a transfer: its `done` runs with `cancelled` (unless it already finished).
  void cancel(Id id);

 private:
  struct Impl;
  // The worker and its handle, made by the first transfer (throws when they cannot be).
  Impl* impl();
  std::atomic<Id> nextId_{1};
  std::mutex making_;
  std::atomic<Impl*> made_{nullptr};
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel::curl
