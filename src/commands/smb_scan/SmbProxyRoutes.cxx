#include "commands/smb_scan/SmbProxyRoutes.hxx"

#include "commands/smb_scan/CommandError.hxx"
#include "commands/smb_scan/ProxyRules.hxx"
#include "commands/smb_scan/RangeHeader.hxx"
#include "commands/smb_scan/SmbConnect.hxx"
#include "net/LocalAddresses.hxx"
#include "base/Log.hxx"

#include <boost/asio/post.hpp>

#include <chrono>
#include <variant>
#include <vector>

namespace korvel::smb_scan {

namespace {
using net::Awaitable;
using net::HttpRequest;
using net::HttpResponder;
namespace http = net::http;
using Clock = std::chrono::steady_clock;

// Shared SMB objects are freed on the blocking pool: freeing a client or closing a file talks to
// the server, which the async threads must never wait for.
template <class T>
std::shared_ptr<T> releasedOnPool(T value, shell::Runtime& runtime) {
  auto& pool = runtime.blockingPool();
  return std::shared_ptr<T>(new T(std::move(value)), [&pool](T* p) { boost::asio::post(pool, [p] { delete p; }); });
}

long long msSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// The identifiers as a list of JSON-style quoted texts: ["a", "b"].
std::string quotedList(const CredentialsMap& map) {
  std::string out = "[";
  bool first = true;
  for (const auto& [id, _] : map) {
    if (!first) out += ", ";
    first = false;
    out += shell::Json(id).dump();
  }
  return out + "]";
}

struct ClientOrAnswer {
  std::shared_ptr<SmbClient> client;
  bool cached = false;
  http::status status = http::status::ok;  // the error answer when there is no client
  std::string body;
};

// The library's cached client, or a new connection with its registered credentials (then
// cached). No lock is held while connecting.
boost::asio::awaitable<ClientOrAnswer> clientForLibrary(const SmbProxyState& s, const std::string& libraryId) {
  {
    auto clients = co_await s.clients->lock();
    if (auto it = clients->find(libraryId); it != clients->end())
      co_return ClientOrAnswer{it->second, true, http::status::ok, {}};
  }
  std::optional<SmbCredentials> credentials;
  {
    auto map = co_await s.credentials->lock();
    if (auto it = map->find(libraryId); it != map->end()) {
      credentials = it->second;
    } else {
      log::error(kSmbLogTarget,
                 "SMB PROXY | Unknown library | requested=" + libraryId + " available=" + quotedList(*map));
    }
  }
  if (!credentials) co_return ClientOrAnswer{nullptr, false, http::status::not_found, "Unknown library"};

  shell::Runtime& runtime = *s.runtime;
  auto connect = [c = *credentials, &runtime]() -> std::variant<std::shared_ptr<SmbClient>, std::string> {
    try {
      return releasedOnPool(connectSmb(c), runtime);
    } catch (const SmbCommandError& e) {
      return e.message();
    }
  };
  auto result = co_await s.runtime->onBlocking(std::move(connect));
  if (auto* message = std::get_if<std::string>(&result))
    co_return ClientOrAnswer{nullptr, false, http::status::internal_server_error, *message};
  auto client = std::get<std::shared_ptr<SmbClient>>(std::move(result));
  {
    auto clients = co_await s.clients->lock();
    (*clients)[libraryId] = client;
  }
  log::debug(kSmbLogTarget, "SMB PROXY | Cached client for library_id=" + libraryId);
  co_return ClientOrAnswer{std::move(client), false, http::status::ok, {}};
}

// Forgets a cached client whose connection died, unless another request replaced it already.
boost::asio::awaitable<void> dropClient(const SmbProxyState& s, const std::string& libraryId,
                                        const std::shared_ptr<SmbClient>& dead) {
  auto clients = co_await s.clients->lock();
  if (auto it = clients->find(libraryId); it != clients->end() && it->second == dead) clients->erase(it);
}

// Reads up to `want` bytes at `pos` into `buffer`; a short read is not the end: it goes on
// where it stopped. Throws smb::SmbError.
void readBlock(smb::SmbFile& file, std::uint64_t pos, std::size_t want, std::vector<std::byte>& buffer) {
  buffer.resize(want);
  buffer.resize(file.readFullyAt(pos, buffer));
}

// What a file's answer holds: its status and the bytes [start, end) of its body.
struct AnswerPlan {
  http::status status = http::status::ok;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// No range, or any range of an empty file (which has no byte to announce): the whole file. A
// range that runs past the last byte is cut there; one that holds no byte of the file is 416.
AnswerPlan planAnswer(std::optional<RequestedRange> range, std::uint64_t size) {
  if (!range || size == 0) return {http::status::ok, 0, size};
  const std::uint64_t last = size - 1;
  if (range->suffix) {  // the last N bytes, the whole file when N is larger
    range->start = *range->suffix == 0 ? size : size - std::min(*range->suffix, size);
    range->end = last;
  }
  const std::uint64_t end = std::min(range->end.value_or(last), last);
  if (range->start > end) return {http::status::range_not_satisfiable, 0, 0};
  return {http::status::partial_content, range->start, end + 1};
}

struct OpenResult {
  std::shared_ptr<smb::SmbFile> file;  // freed on the blocking pool
  std::optional<smb::SmbError> error;
  // The answer's first block, read in the same trip to the blocking pool as the open: a range
  // request of the tag reader is served whole by it, with one wait for the pool instead of two.
  std::vector<std::byte> first;
  std::optional<smb::SmbError> firstError;  // raised where the block would have been sent
};

boost::asio::awaitable<OpenResult> openFile(const SmbProxyState& s, std::shared_ptr<SmbClient> client, std::string url,
                                            std::optional<RequestedRange> range, bool head) {
  shell::Runtime& runtime = *s.runtime;
  auto open = [client, url, range, head, &runtime]() -> OpenResult {
    OpenResult result;
    bool reused = false;
    try {
      result.file = client->recentFiles().takeOrOpen(
          url, [&] { return releasedOnPool(client->context().openFile(url), runtime); }, reused);
    } catch (const smb::SmbError& e) {
      result.error = e;
      return result;
    }
    if (const auto plan = planAnswer(range, result.file->size()); !head && plan.start < plan.end) {
      try {
        readBlock(*result.file, plan.start,
                  static_cast<std::size_t>(std::min<std::uint64_t>(kProxyReadSize, plan.end - plan.start)),
                  result.first);
      } catch (const smb::SmbError& e) {
        // a file kept open from an earlier request is not trusted again; one whose connection
        // died fails as its open would have, so the route connects once more
        client->recentFiles().forget(url, result.file);
        if (reused && e.connectionLost()) {
          result.file.reset();
          result.error = e;
        } else {
          result.firstError = e;
        }
      }
    }
    return result;
  };
  co_return co_await s.runtime->onBlocking(std::move(open));
}

// Streams [start, end) of the file, one block read and sent at a time, beginning with the block
// read at the open. A read error ends the answer abnormally, without its remaining bytes; a file
// that turns out shorter than its size ends it where the file ends.
Awaitable streamBody(const SmbProxyState& s, HttpResponder& res, std::shared_ptr<smb::SmbFile> file,
                     std::uint64_t start, std::uint64_t end, OpenResult& opened) {
  if (res.isHead()) {
    co_await res.endBody();
    co_return;
  }
  if (opened.firstError) throw *opened.firstError;
  auto buffer = std::make_shared<std::vector<std::byte>>(std::move(opened.first));
  for (std::uint64_t pos = start; pos < end;) {
    if (pos != start) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kProxyReadSize, end - pos));
      auto read = [file, buffer, pos, want] { readBlock(*file, pos, want, *buffer); };
      co_await s.runtime->onBlocking(std::move(read));
    }
    if (buffer->empty()) break;
    co_await res.writeBody(boost::asio::buffer(*buffer));
    pos += buffer->size();
  }
  co_await res.endBody();
}

// Answers 403 unless the request names this computer in its Host header and carries the secret.
// The address list is read anew for each request, so a changed network is seen at once.
Awaitable refuseUnlessAuthorised(const SmbProxyState& s, HttpRequest& req, HttpResponder& res, bool& refused) {
  std::vector<boost::asio::ip::address> local;
  try {
    local = net::listLocalAddresses();
  } catch (const net::InterfaceQueryError&) {
  }
  const auto host = req.headerValue("Host");
  refused = !host || !hostNamesThisComputer(*host, local) || !s.secret->matches(req.param("secret"));
  if (!refused && s.trusted)
    if (const auto peer = req.remoteEndpoint().address(); !peer.is_unspecified()) s.trusted->vouch(peer);
  if (refused) co_await res.sendText(http::status::forbidden, "Forbidden");
}

Awaitable health(const SmbProxyState& s, HttpRequest& req, HttpResponder& res) {
  bool refused = false;
  co_await refuseUnlessAuthorised(s, req, res, refused);
  if (!refused) co_await res.sendText(http::status::ok, "ok");
}

// Whether the library is registered; the record names no host and no share.
Awaitable libraryStatus(const SmbProxyState& s, HttpRequest& req, HttpResponder& res) {
  bool refused = false;
  co_await refuseUnlessAuthorised(s, req, res, refused);
  if (refused) co_return;
  const std::string libraryId = req.param("library_id");
  bool registered = false;
  {
    auto map = co_await s.credentials->lock();
    registered = map->contains(libraryId);
  }
  const shell::Json record{{"library_id", libraryId}, {"status", registered ? "ok" : "unknown"}};
  co_await res.sendText(http::status::ok, record.dump(), "application/json");
}

Awaitable fileRequest(const SmbProxyState& s, HttpRequest& req, HttpResponder& res) {
  bool refused = false;
  co_await refuseUnlessAuthorised(s, req, res, refused);
  if (refused) co_return;
  const auto t0 = Clock::now();
  const std::string libraryId = req.param("library_id");
  const std::string path = req.param("path");
  log::debug(kSmbLogTarget, "SMB PROXY | Request | library_id=" + libraryId + " path=" + path);
  if (!isSafeSharePath(path)) {
    co_await res.sendText(http::status::bad_request, "Invalid path");
    co_return;
  }
  if (!isAudioPath(path)) {
    co_await res.sendText(http::status::forbidden, "Not an audio file");
    co_return;
  }

  ClientOrAnswer got = co_await clientForLibrary(s, libraryId);
  if (!got.client) {
    co_await res.sendText(got.status, got.body);
    co_return;
  }
  log::debug(kSmbLogTarget, "SMB PROXY | Connect: " + std::to_string(msSince(t0)) + "ms | " + path);

  std::optional<SmbCredentials> credentials;
  {
    auto map = co_await s.credentials->lock();
    if (auto it = map->find(libraryId); it != map->end()) credentials = it->second;
  }
  if (!credentials) {
    co_await res.sendText(http::status::not_found, "Unknown library");
    co_return;
  }
  std::optional<UncPath> fileUnc;
  std::string uncError;
  try {
    fileUnc = UncPath::parse(UncPath::text(credentials->host, credentials->share)).withPath(path);
  } catch (const InvalidUncPath& e) {
    uncError = e.what();
  }
  if (!fileUnc) {
    log::error(kSmbLogTarget, "SMB PROXY | Invalid UNC | host=" + credentials->host + " share=" + credentials->share +
                                  " path=" + path + " err=" + uncError);
    co_await res.sendText(http::status::bad_request, uncError);
    co_return;
  }

  const auto range = parseRangeHeader(req.headerValue("Range"));
  OpenResult opened = co_await openFile(s, got.client, fileUnc->url(), range, res.isHead());
  if (opened.error && opened.error->connectionLost() && got.cached) {
    // The cached connection died (a restarted server, a changed network): connect once more.
    co_await dropClient(s, libraryId, got.client);
    got = co_await clientForLibrary(s, libraryId);
    if (!got.client) {
      co_await res.sendText(got.status, got.body);
      co_return;
    }
    opened = co_await openFile(s, got.client, fileUnc->url(), range, res.isHead());
  }
  if (opened.error) {
    std::string err = opened.error->what();
    log::error(kSmbLogTarget, "SMB PROXY | File not found | unc=" + fileUnc->display() + " err=" + err);
    co_await res.sendText(http::status::not_found, "File not found: " + err);
    co_return;
  }
  auto file = std::move(opened.file);
  got.client.reset();  // the open file keeps its connection alive; the cache keeps the client
  const std::uint64_t size = file->size();
  const std::string mime = mimeForExtension(path);
  log::debug(kSmbLogTarget, "SMB PROXY | Open: " + std::to_string(msSince(t0)) + "ms | " + path + " (" +
                                std::to_string(size) + " bytes)");

  http::response_header<> header;
  header.set(http::field::content_type, mime);
  const AnswerPlan plan = planAnswer(range, size);
  header.result(plan.status);
  if (plan.status == http::status::range_not_satisfiable) {
    // Nothing of the file lies in the range: say so, with the size, and send no bytes.
    header.set(http::field::content_range, "bytes */" + std::to_string(size));
    header.set(http::field::content_length, "0");
    co_await res.beginBody(std::move(header));
    co_await res.endBody();
    co_return;
  }
  if (plan.status == http::status::partial_content) {
    header.set(http::field::content_range,
               "bytes " + std::to_string(plan.start) + "-" + std::to_string(plan.end - 1) + "/" + std::to_string(size));
    header.set(http::field::content_length, std::to_string(plan.end - plan.start));
  } else {
    header.set(http::field::content_length, std::to_string(size));
    header.set(http::field::accept_ranges, "bytes");
  }
  co_await res.beginBody(std::move(header));
  co_await streamBody(s, res, std::move(file), plan.start, plan.end, opened);
}
}  // namespace

std::shared_ptr<net::Router> makeSmbProxyRouter(SmbProxyState state) {
  auto router = std::make_shared<net::Router>();
  auto s = std::make_shared<const SmbProxyState>(std::move(state));
  router->add(http::verb::get, "/:secret/health",
              [s](HttpRequest& req, HttpResponder& res) { return health(*s, req, res); });
  router->add(http::verb::get, "/:secret/smb/:library_id",
              [s](HttpRequest& req, HttpResponder& res) { return libraryStatus(*s, req, res); });
  router->add(http::verb::get, "/:secret/smb/:library_id/*path",
              [s](HttpRequest& req, HttpResponder& res) { return fileRequest(*s, req, res); });
  return router;
}

bool smbProxyPeerFilter(const boost::asio::ip::address& peer) { return net::isLocalNetworkPeer(peer); }

}  // namespace korvel::smb_scan
