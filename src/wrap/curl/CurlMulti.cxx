#include "wrap/curl/CurlMulti.hxx"

#include "wrap/curl/PeerAddress.hxx"

#include "wrap/curl/CurlLibrary.hxx"

#include <cerrno>
#include <strings.h>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace korvel::curl {

namespace {

// libcurl's functions: loaded by then, since a Multi's worker is made only after they were.
const CurlLibrary& api() { return curlLibrary(); }

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}

struct Transfer {
  Multi::Id id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string body;
  std::function<std::ptrdiff_t(char*, std::size_t)> bodyReader;
  Multi::Handlers handlers;
  ResponseHead head;
  bool headSent = false;
  bool full = false;  // the data handler asked to hold back
  bool paused = false;
  RedirectGuard redirects;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) api().curl_easy_cleanup(easy);
    if (headerList) api().curl_slist_free_all(headerList);
  }

  void sendHead() {
    if (headSent) return;
    headSent = true;
    long status = 0;
    api().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head.status = status;
    char* url = nullptr;
    api().curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    if (url) head.url = url;
    if (handlers.head) handlers.head(head);
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response (after a redirect or an interim 1xx): its headers replace the last ones.
      t->head.headers.clear();
      auto first = line.find(' ');
      auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
      t->head.reason = second == std::string_view::npos ? "" : trimmed(line.substr(second + 1));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->head.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return size * count;
  }

  // Before each request is sent, the first one's and each redirect's, with the peer it reached.
  static int onRequestReady(void* user, char* peerIp, char*, int, int) {
    return static_cast<Transfer*>(user)->redirects.admits(peerIp) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
  }

  static std::size_t onRead(char* out, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    auto n = t->bodyReader(out, size * count);
    return n < 0 ? CURL_READFUNC_ABORT : static_cast<std::size_t>(n);
  }

  static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (t->full) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // delivered again after resume()
    }
    t->sendHead();
    std::size_t bytes = size * count;
    if (t->handlers.data && !t->handlers.data(std::string_view(data, bytes))) t->full = true;
    return bytes;
  }
};

}  // namespace

struct Multi::Impl {
  CURLM* multi = nullptr;
  std::mutex mutex;
  struct Command {
    enum Kind { Start, Resume, Cancel } kind;
    Id id;
    std::unique_ptr<Transfer> transfer;
  };
  std::deque<Command> queue;
  bool stopping = false;
  std::map<Id, std::unique_ptr<Transfer>> running;  // worker thread only
  std::thread worker;

  void post(Command c) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(c));
    }
    api().curl_multi_wakeup(multi);
  }

  static void finish(std::unique_ptr<Transfer> t, const Failure* failure) {
    if (!failure) t->sendHead();
    if (t->handlers.done) t->handlers.done(failure);
  }

  static Failure failureOf(Transfer& t, CURLcode code) {
    Failure f;
    f.code = code;
    long os = 0;
    api().curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &os);
    f.osErrno = static_cast<int>(os);
    f.text = !t.redirects.refusal.empty() ? t.redirects.refusal
             : t.errorBuffer[0]           ? std::string(t.errorBuffer)
                                          : api().curl_easy_strerror(code);
    while (!f.text.empty() && (f.text.back() == '\n' || f.text.back() == '\r')) f.text.pop_back();
    if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY)
      f.kind = Failure::Kind::NameResolution;
    else if (code == CURLE_OPERATION_TIMEDOUT || f.osErrno == ETIMEDOUT)
      f.kind = Failure::Kind::TimedOut;
    else if (f.osErrno == ECONNREFUSED)
      f.kind = Failure::Kind::Refused;
    else if (f.osErrno == ENETUNREACH || f.osErrno == EHOSTUNREACH)
      f.kind = Failure::Kind::Unreachable;
    return f;
  }

  void remove(Id id, const Failure* failure) {
    auto it = running.find(id);
    if (it == running.end()) return;
    auto t = std::move(it->second);
    running.erase(it);
    api().curl_multi_remove_handle(multi, t->easy);
    finish(std::move(t), failure);
  }

  void handle(Command& c) {
    if (c.kind == Command::Start) {
      Transfer* t = c.transfer.get();
      if (CURLMcode m = api().curl_multi_add_handle(multi, t->easy); m != CURLM_OK) {
        Failure f{Failure::Kind::Other, CURLE_FAILED_INIT, 0, api().curl_multi_strerror(m)};
        finish(std::move(c.transfer), &f);
        return;
      }
      running.emplace(c.id, std::move(c.transfer));
    } else if (c.kind == Command::Resume) {
      auto it = running.find(c.id);
      if (it == running.end()) return;
      it->second->full = false;
      if (it->second->paused) {
        it->second->paused = false;
        api().curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
      }
    } else {
      Failure f{Failure::Kind::Cancelled, CURLE_ABORTED_BY_CALLBACK, 0, "cancelled"};
      remove(c.id, &f);
    }
  }

  void loop() {
    for (;;) {
      std::deque<Command> commands;
      bool stop;
      {
        std::lock_guard lock(mutex);
        commands.swap(queue);
        stop = stopping;
      }
      for (auto& c : commands) handle(c);
      if (stop) break;
      int active = 0;
      api().curl_multi_perform(multi, &active);
      int left = 0;
      while (CURLMsg* msg = api().curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        for (auto& [id, t] : running)
          if (t->easy == msg->easy_handle) {
            Id done = id;
            if (msg->data.result == CURLE_OK) {
              remove(done, nullptr);
            } else {
              Failure f = failureOf(*t, msg->data.result);
              remove(done, &f);
            }
            break;
          }
      }
      api().curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    Failure f{Failure::Kind::Cancelled, CURLE_ABORTED_BY_CALLBACK, 0, "cancelled"};
    while (!running.empty()) remove(running.begin()->first, &f);
    // Transfers queued after the stop never started: they end cancelled too.
    std::deque<Command> rest;
    {
      std::lock_guard lock(mutex);
      rest.swap(queue);
    }
    for (auto& c : rest)
      if (c.kind == Command::Start) finish(std::move(c.transfer), &f);
  }
};

Multi::Multi() = default;

Multi::~Multi() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  api().curl_multi_wakeup(impl_->multi);
  impl_->worker.join();
  api().curl_multi_cleanup(impl_->multi);
}

Multi::Impl* Multi::impl() {
  if (Impl* impl = made_.load(std::memory_order_acquire)) return impl;
  std::lock_guard lock(making_);
  if (!impl_) {
    const CurlLibrary& lib = curlLibrary();
    auto impl = std::make_unique<Impl>();
    impl->multi = lib.curl_multi_init();
    if (!impl->multi) throw std::runtime_error("libcurl cannot create a multi handle");
    impl->worker = std::thread([worker = impl.get()] { worker->loop(); });
    impl_ = std::move(impl);
    made_.store(impl_.get(), std::memory_order_release);
  }
  return impl_.get();
}

Multi::Id Multi::start(Request request, Handlers handlers) {
  auto t = std::make_unique<Transfer>();
  t->id = nextId_.fetch_add(1);
  Id id = t->id;
  t->handlers = std::move(handlers);
  Impl* impl = nullptr;
  try {
    impl = this->impl();
  } catch (const std::exception& e) {
    // no libcurl (or no multi handle): this transfer fails, and the next one tries again
    Failure f{Failure::Kind::Other, CURLE_FAILED_INIT, 0, e.what()};
    Impl::finish(std::move(t), &f);
    return id;
  }
  t->easy = api().curl_easy_init();
  auto refuse = [&](CURLcode code) {
    Failure f{Failure::Kind::Other, code, 0, api().curl_easy_strerror(code)};
    if (t->errorBuffer[0]) f.text = t->errorBuffer;
    Impl::finish(std::move(t), &f);
    return id;
  };
  if (!t->easy) return refuse(CURLE_FAILED_INIT);
  CURL* e = t->easy;
  CURLcode c = CURLE_OK;
  auto set = [&](CURLoption o, auto v) {
    if (c == CURLE_OK) c = api().curl_easy_setopt(e, o, v);
  };
  set(CURLOPT_ERRORBUFFER, t->errorBuffer);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // redirects keep the scheme of the address asked for
  const bool secure = request.url.size() >= 6 && strncasecmp(request.url.c_str(), "https:", 6) == 0;
  set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http");
  set(CURLOPT_PREREQFUNCTION, &Transfer::onRequestReady);
  set(CURLOPT_PREREQDATA, t.get());
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  set(CURLOPT_HEADERDATA, t.get());
  set(CURLOPT_WRITEFUNCTION, &Transfer::onData);
  set(CURLOPT_WRITEDATA, t.get());
  set(CURLOPT_ACCEPT_ENCODING, "");
  set(CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, request.maxRedirects);
  if (request.connectTimeout.count() > 0)
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
  if (request.body) {
    t->body = std::move(*request.body);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
    set(CURLOPT_POSTFIELDS, t->body.data());
  }
  if (request.bodyReader) {
    t->bodyReader = std::move(request.bodyReader);
    set(CURLOPT_UPLOAD, 1L);  // a PUT unless another method is named below
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.bodySize));
    set(CURLOPT_READFUNCTION, &Transfer::onRead);
    set(CURLOPT_READDATA, t.get());
  }
  if (request.method == "HEAD")
    set(CURLOPT_NOBODY, 1L);
  else if (request.method == "GET" && !request.body && !t->bodyReader)
    set(CURLOPT_HTTPGET, 1L);
  else if (request.method != "POST" || t->bodyReader)
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  for (auto& line : request.headers) {
    curl_slist* next = api().curl_slist_append(t->headerList, line.c_str());
    if (!next) return refuse(CURLE_OUT_OF_MEMORY);
    t->headerList = next;
  }
  if (t->headerList) set(CURLOPT_HTTPHEADER, t->headerList);
  if (c != CURLE_OK) return refuse(c);
  impl->post({Impl::Command::Start, id, std::move(t)});
  return id;
}

// Before the first transfer there is none to resume or cancel.
void Multi::resume(Id id) {
  if (Impl* impl = made_.load(std::memory_order_acquire)) impl->post({Impl::Command::Resume, id, nullptr});
}
void Multi::cancel(Id id) {
  if (Impl* impl = made_.load(std::memory_order_acquire)) impl->post({Impl::Command::Cancel, id, nullptr});
}

}  // namespace korvel::curl
