#include "wrap/curl/CurlEasy.hxx"

#include "wrap/curl/PeerAddress.hxx"

#include "wrap/curl/CurlLibrary.hxx"

#include <strings.h>

namespace korvel::curl {

namespace {

// libcurl's functions, loaded by the first handle made; a libcurl that cannot be loaded fails
// that handle, and every later one, with the loader's reason.
const CurlLibrary& api() {
  try {
    return curlLibrary();
  } catch (const CurlUnavailable& e) {
    throw CurlError(CURLE_FAILED_INIT, e.what());
  }
}

struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { api().curl_slist_free_all(list); }
};

}  // namespace

bool CurlError::abortedByCallback() const noexcept { return code_ == CURLE_WRITE_ERROR; }

struct Easy::State {
  CURL* handle = nullptr;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  std::string body;
  WriteCallback write;
  std::size_t received = 0;
  RedirectGuard redirects;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~State() {
    if (handle) api().curl_easy_cleanup(handle);
  }

  [[noreturn]] void fail(CURLcode code) const {
    std::string text = !redirects.refusal.empty() ? redirects.refusal
                       : errorBuffer[0]           ? std::string(errorBuffer)
                                                  : api().curl_easy_strerror(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    throw CurlError(code, text);
  }

  template <class V>
  void set(CURLoption option, V value) {
    if (CURLcode code = api().curl_easy_setopt(handle, option, value); code != CURLE_OK) fail(code);
  }

  // Before each request is sent, the first one's and each redirect's, with the peer it reached:
  // a public service cannot send the request on to a non-public address.
  static int onRequestReady(void* user, char* peerIp, char*, int, int) {
    return static_cast<State*>(user)->redirects.admits(peerIp) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
  }

  static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<State*>(user);
    std::size_t bytes = size * count;
    self->received += bytes;
    if (self->write && !self->write(std::string_view(data, bytes))) return 0;  // aborts
    return bytes;
  }
};

Easy::Easy() : state_(std::make_unique<State>()) {
  state_->handle = api().curl_easy_init();
  if (!state_->handle) throw CurlError(CURLE_FAILED_INIT, api().curl_easy_strerror(CURLE_FAILED_INIT));
  state_->set(CURLOPT_ERRORBUFFER, state_->errorBuffer);
  state_->set(CURLOPT_NOSIGNAL, 1L);
  state_->set(CURLOPT_PROTOCOLS_STR, "http,https");
  state_->set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  state_->set(CURLOPT_PREREQFUNCTION, &State::onRequestReady);
  state_->set(CURLOPT_PREREQDATA, state_.get());
  state_->set(CURLOPT_WRITEFUNCTION, &State::onData);
  state_->set(CURLOPT_WRITEDATA, state_.get());
  // Accept what the server compresses; libcurl inflates it.
  state_->set(CURLOPT_ACCEPT_ENCODING, "");
}

Easy::~Easy() = default;
Easy::Easy(Easy&&) noexcept = default;
Easy& Easy::operator=(Easy&&) noexcept = default;

Easy& Easy::url(const std::string& address) {
  state_->set(CURLOPT_URL, address.c_str());
  // redirects keep the scheme of the address asked for
  const bool secure = address.size() >= 6 && strncasecmp(address.c_str(), "https:", 6) == 0;
  state_->set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http");
  return *this;
}

Easy& Easy::method(const std::string& name) {
  if (name == "GET") {
    state_->set(CURLOPT_HTTPGET, 1L);
  } else if (name == "HEAD") {
    state_->set(CURLOPT_NOBODY, 1L);
  } else {
    state_->set(CURLOPT_CUSTOMREQUEST, name.c_str());
  }
  return *this;
}

Easy& Easy::header(const std::string& line) {
  curl_slist* list = api().curl_slist_append(state_->headers.get(), line.c_str());
  if (!list) throw CurlError(CURLE_OUT_OF_MEMORY, api().curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  (void)state_->headers.release();
  state_->headers.reset(list);
  state_->set(CURLOPT_HTTPHEADER, list);
  return *this;
}

Easy& Easy::body(std::string data) {
  state_->body = std::move(data);
  state_->set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(state_->body.size()));
  state_->set(CURLOPT_POSTFIELDS, state_->body.data());
  return *this;
}

Easy& Easy::connectTimeout(std::chrono::milliseconds timeout) {
  state_->set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  return *this;
}

Easy& Easy::followRedirects(bool follow, long maxRedirects) {
  state_->set(CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  state_->set(CURLOPT_MAXREDIRS, maxRedirects);
  return *this;
}

Easy& Easy::onWrite(WriteCallback callback) {
  state_->write = std::move(callback);
  return *this;
}

void Easy::perform() {
  state_->errorBuffer[0] = '\0';
  state_->received = 0;
  state_->redirects.reset();
  if (CURLcode code = api().curl_easy_perform(state_->handle); code != CURLE_OK) state_->fail(code);
}

long Easy::responseCode() const {
  long code = 0;
  api().curl_easy_getinfo(state_->handle, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::size_t Easy::bytesReceived() const noexcept { return state_->received; }

}  // namespace korvel::curl
