#include "commands/transfer/ExportServer.hxx"

#include "net/ConsoleLine.hxx"
#include "net/SecretToken.hxx"
#include "base/Utf8.hxx"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvel::transfer {

namespace http = net::http;
using net::printErr;
using net::printOut;
using Json = nlohmann::json;

namespace {

constexpr std::string_view kCodeHeader = "X-KORVEL-CODE";

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The whole file as UTF-8 text. Throws std::runtime_error with the fault's description.
std::string readUtf8File(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(std::strerror(errno));
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw std::runtime_error(std::strerror(EISDIR));
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) throw std::runtime_error(std::strerror(errno));
  std::string text = std::move(content).str();
  if (!base::isValidUtf8(text)) throw std::runtime_error("stream did not contain valid UTF-8");
  return text;
}

// Parks the request's sender in its slot, dropping the one that was there (which ends the older
// request's wait), then tells the interface by the event. The sender is in the slot before the
// event goes out, so an answer given at once is not lost. When either step fails the request is
// answered 500 here and the result is false.
template <class Sender>
boost::asio::awaitable<bool> parkAndAnnounce(ExportServerState& state, Slot<Sender>& slot, const char* lockError,
                                             Sender sender, std::string_view event, const Json& payload,
                                             std::string_view failureLine, net::HttpResponder& responder) {
  bool parked = true;
  try {
    slot.locked(lockError, [&](std::optional<Sender>& value) { value = std::move(sender); });
  } catch (const shell::CommandFailure&) {
    parked = false;
  }
  if (!parked) {
    co_await responder.sendStatus(http::status::internal_server_error);
    co_return false;
  }
  std::optional<std::string> failure;
  try {
    state.events->emit(event, payload);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    printErr(std::string(failureLine) + *failure);
    co_await responder.sendText(http::status::internal_server_error, "Failed to emit event");
    co_return false;
  }
  co_return true;
}

// Puts the request's sender at the end of the album queue and then tells the interface. One
// request at a time does both, so the queue's order is the order of the events; the queue's own
// lock is not held while the event goes out (a notify may come at once). When either step fails
// the request is answered 500 here, its sender is gone again, and the result is false.
boost::asio::awaitable<bool> queueAndAnnounce(ExportServerState& state, AlbumUpdateSender sender,
                                              const OneShot<bool>::Receiver& receiver, const Json& album,
                                              net::HttpResponder& responder) {
  static std::mutex announceInOrder;
  bool parked = true;
  std::optional<std::string> failure;
  {
    std::lock_guard order(announceInOrder);
    try {
      state.albumUpdateTx->locked(kLockAlbumUpdate, [&](std::optional<AlbumUpdateQueue>& queue) {
        if (!queue) queue.emplace();
        queue->push_back(std::move(sender));
      });
    } catch (const shell::CommandFailure&) {
      parked = false;
    }
    if (parked) {
      try {
        state.events->emit("album-received", album);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
  }
  if (!parked) {
    co_await responder.sendStatus(http::status::internal_server_error);
    co_return false;
  }
  if (failure) {
    try {
      state.albumUpdateTx->locked(kLockAlbumUpdate, [&](std::optional<AlbumUpdateQueue>& queue) {
        if (queue) std::erase_if(*queue, [&](const AlbumUpdateSender& s) { return s.belongsTo(receiver); });
      });
    } catch (const shell::CommandFailure&) {
    }
    printErr("PUT /album | Failed to emit album-received: " + *failure);
    co_await responder.sendText(http::status::internal_server_error, "Failed to emit event");
    co_return false;
  }
  co_return true;
}

// Answers 403 unless the request carries the run's pairing code (the query parameter first,
// then the header); 429 with Retry-After while the peer, or everyone, is locked out, the wrong
// code that began the lock-out included.
net::Awaitable requireCode(ExportServerState& state, net::HttpRequest& request, net::HttpResponder& responder,
                           bool& accepted) {
  std::optional<std::string> offered = request.queryParameter("code");
  if (!offered) {
    if (auto header = request.headerValue(kCodeHeader)) offered = std::string(*header);
  }
  // Wrong codes are counted by the peer's address, so one guesser pauses pairing for itself.
  const std::string peer = request.remoteEndpoint().address().to_string();
  const auto verdict = state.code->check(offered, peer);
  accepted = verdict == PairingCode::Verdict::Accepted;
  if (verdict == PairingCode::Verdict::LockedOut) {
    http::response<http::string_body> busy(http::status::too_many_requests, 11);
    busy.set(http::field::content_type, net::kTextPlain);
    busy.set(http::field::retry_after, std::to_string(std::max<long>(1, state.code->lockoutLeft(peer).count())));
    busy.body() = "Too many wrong pairing codes";
    co_await responder.send(std::move(busy));
  } else if (!accepted) {
    co_await responder.sendText(http::status::forbidden, "Invalid pairing code");
  }
}

// Removes one request's export file when the request ends, whichever way it ends (served,
// refused, timed out, overtaken, or its coroutine destroyed when the program closes).
class ExportFileGuard {
 public:
  explicit ExportFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~ExportFileGuard() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ExportFileGuard(const ExportFileGuard&) = delete;
  ExportFileGuard& operator=(const ExportFileGuard&) = delete;

 private:
  std::filesystem::path path_;
};

// A 503 that tells the peer when to ask again.
net::Awaitable sendRetryLater(net::HttpResponder& responder, std::string body, std::chrono::seconds after) {
  http::response<http::string_body> busy(http::status::service_unavailable, 11);
  busy.set(http::field::content_type, net::kTextPlain);
  busy.set(http::field::retry_after, std::to_string(after.count()));
  busy.body() = std::move(body);
  co_await responder.send(std::move(busy));
}

net::Awaitable serveSyncDatabase(std::shared_ptr<ExportServerState> state, net::HttpRequest& request,
                                 net::HttpResponder& responder) {
  bool accepted = false;
  co_await requireCode(*state, request, responder, accepted);
  if (!accepted) co_return;

  const std::string requestId = net::randomHex(16);
  const auto path = state->names.forRequest(requestId);
  const ExportFileGuard removeAtEnd(path);
  auto [sender, receiver] = OneShot<Signal>::make(co_await boost::asio::this_coro::executor);
  const Json payload = {{"requestId", requestId}, {"fullPath", path.string()}};
  // Named first: GCC 12 destroys a temporary inside a co_await expression twice.
  PendingExport pending{requestId, std::move(sender)};
  const bool announced =
      co_await parkAndAnnounce(*state, *state->syncReadyTx, kLockSyncReady, std::move(pending), "sync-data-requested",
                               payload, "Failed to emit sync-data-requested: ", responder);
  if (!announced) co_return;

  const auto waited = co_await receiver.wait(state->exportWait);
  const WaitOutcome outcome = waited.first;
  if (outcome == WaitOutcome::Dropped) {
    printErr("sync_ready_tx dropped without sending");
    co_await sendRetryLater(responder, "Sync data not ready", kRetryAfterOvertaken);
    co_return;
  }
  if (outcome == WaitOutcome::TimedOut) {
    // Only this request's own entry leaves the slot: a newer request that took it stays.
    try {
      state->syncReadyTx->locked(kLockSyncReady, [&](std::optional<PendingExport>& pending) {
        if (pending && pending->requestId == requestId) pending.reset();
      });
    } catch (const shell::CommandFailure&) {
    }
    printErr("Timeout waiting for sync data");
    co_await sendRetryLater(responder, "Sync data timeout", kRetryAfterTimeout);
    co_return;
  }

  std::string text;
  std::string failure;
  try {
    // Named first: GCC 12 destroys a lambda temporary inside a co_await expression twice.
    auto job = [path] { return readUtf8File(path.string()); };
    text = co_await state->runtime->onBlocking(std::move(job));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The document holds the library's records and secrets: off the disk before it goes out.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (!failure.empty()) {
    printErr("Error reading file: " + failure);
    co_await responder.sendText(http::status::internal_server_error, "Error reading file");
    co_return;
  }
  co_await responder.sendText(http::status::ok, std::move(text), "application/json");
}

net::Awaitable receiveAlbum(std::shared_ptr<ExportServerState> state, net::HttpRequest& request,
                            net::HttpResponder& responder) {
  bool accepted = false;
  co_await requireCode(*state, request, responder, accepted);
  if (!accepted) co_return;

  const auto contentType = request.headerValue("Content-Type");
  if (!contentType || !isJsonContentType(*contentType)) {
    co_await responder.sendText(http::status::unsupported_media_type,
                                "Expected request with `Content-Type: application/json`");
    co_return;
  }
  std::string body;
  bool tooLarge = false;
  try {
    body = co_await request.readBody(kAlbumBodyLimit);
  } catch (const net::BodyTooLarge&) {
    tooLarge = true;
  }
  if (tooLarge) {
    co_await responder.sendText(http::status::payload_too_large,
                                "Failed to buffer the request body: length limit exceeded");
    co_return;
  }
  Json album;
  std::string parseFailure;
  try {
    album = parseAlbumBody(body);
  } catch (const std::invalid_argument& e) {
    parseFailure = e.what();
  }
  if (!parseFailure.empty()) {
    co_await responder.sendText(http::status::bad_request, "Failed to parse the request body as JSON: " + parseFailure);
    co_return;
  }
  // The interface applies the fields to the album named by albumId, so nothing else is passed on.
  const auto id = album.is_object() ? album.find("albumId") : album.end();
  if (!album.is_object() || id == album.end() || !id->is_string()) {
    co_await responder.sendText(http::status::bad_request, "Expected a JSON object with a string `albumId`");
    co_return;
  }
  if (auto fault = albumUpdateFault(album)) {
    co_await responder.sendText(http::status::bad_request, std::move(*fault));
    co_return;
  }
  const std::string albumId = id->get<std::string>();
  printOut("PUT /album | albumId: " + albumId);

  auto [sender, receiver] = OneShot<bool>::make(co_await boost::asio::this_coro::executor);
  const bool announced = co_await queueAndAnnounce(*state, std::move(sender), receiver, album, responder);
  if (!announced) co_return;

  const auto waited = co_await receiver.wait(kInterfaceWait);
  const WaitOutcome outcome = waited.first;
  if (outcome == WaitOutcome::Value && *waited.second) {
    printOut("PUT /album | Updated OK: " + albumId);
    co_await responder.sendStatus(http::status::ok);
  } else if (outcome == WaitOutcome::Value) {
    printOut("PUT /album | Not found: " + albumId);
    co_await responder.sendText(http::status::not_found, "Album not found");
  } else if (outcome == WaitOutcome::Dropped) {
    printErr("PUT /album | album_update_tx dropped without sending");
    co_await responder.sendText(http::status::service_unavailable, "Update result not received");
  } else {
    // Only this request's own sender leaves the queue: the others stay in their order.
    try {
      state->albumUpdateTx->locked(kLockAlbumUpdate, [&](std::optional<AlbumUpdateQueue>& queue) {
        if (queue) std::erase_if(*queue, [&](const AlbumUpdateSender& s) { return s.belongsTo(receiver); });
      });
    } catch (const shell::CommandFailure&) {
    }
    printErr("PUT /album | Timeout waiting for update result");
    co_await responder.sendText(http::status::service_unavailable, "Album update timeout");
  }
}

}  // namespace

bool isJsonContentType(std::string_view value) {
  const auto semicolon = value.find(';');
  const std::string mediaType = lowerAscii(trimBlanks(value.substr(0, semicolon)));
  const auto slash = mediaType.find('/');
  if (slash == std::string::npos) return false;
  const std::string_view type = std::string_view(mediaType).substr(0, slash);
  const std::string_view subtype = std::string_view(mediaType).substr(slash + 1);
  if (type != "application" || subtype.empty()) return false;
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

Json parseAlbumBody(const std::string& body) {
  struct TooDeep {};
  const Json::parser_callback_t depthCheck = [](int depth, Json::parse_event_t event, Json&) {
    // `depth` counts the levels outside the value that starts here.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= static_cast<int>(kAlbumJsonDepth))
      throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(body, depthCheck);
  } catch (const TooDeep&) {
    throw std::invalid_argument("recursion limit exceeded: nested deeper than 128 levels");
  } catch (const Json::exception& e) {
    throw std::invalid_argument(e.what());
  }
}

std::optional<std::string> albumUpdateFault(const Json& album) {
  constexpr std::size_t kLongestText = 1000;
  constexpr std::size_t kLongestList = 100;
  const auto text = [&](const Json& value) {
    return value.is_string() && value.get_ref<const std::string&>().size() <= kLongestText;
  };
  for (const auto& [key, value] : album.items()) {
    const auto field = [&](std::string_view fault) { return "Field `" + key + "` " + std::string(fault); };
    if (key == "albumId") {
      if (!text(value) || value.get_ref<const std::string&>().empty()) return field("must be a short non-empty text");
    } else if (std::ranges::find(kAlbumTextFields, key) != kAlbumTextFields.end()) {
      if (!text(value)) return field("must be a text of at most 1000 characters");
    } else if (std::ranges::find(kAlbumListFields, key) != kAlbumListFields.end()) {
      if (!value.is_array() || value.size() > kLongestList || !std::ranges::all_of(value, text))
        return field("must be a list of at most 100 texts");
    } else if (key == "year") {
      const bool yearNumber =
          value.is_number_integer() && value.get<long long>() >= 0 && value.get<long long>() <= 9999;
      if (!yearNumber && !text(value)) return field("must be a year");
    } else if (key == "disks") {
      if (!value.is_number_integer() || value.get<long long>() < 1 || value.get<long long>() > 999)
        return field("must be a whole number from 1 to 999");
    } else {
      return field("is not one an album update may change");
    }
  }
  return std::nullopt;
}

std::shared_ptr<net::Router> exportRouter(std::shared_ptr<ExportServerState> state) {
  auto router = std::make_shared<net::Router>();
  router->add(http::verb::get, "/download/db", [state](net::HttpRequest& request, net::HttpResponder& responder) {
    return serveSyncDatabase(state, request, responder);
  });
  router->add(http::verb::put, "/album", [state](net::HttpRequest& request, net::HttpResponder& responder) {
    return receiveAlbum(state, request, responder);
  });
  return router;
}

}  // namespace korvel::transfer
