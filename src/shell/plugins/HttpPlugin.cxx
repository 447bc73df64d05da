#include "shell/plugins/HttpPlugin.hxx"

#include "shell/ScopeMatch.hxx"
#include "shell/plugins/ByteRoute.hxx"
#include "shell/plugins/HttpErrorText.hxx"
#include "shell/plugins/HttpHeaders.hxx"
#include "shell/plugins/PluginCommands.hxx"
#include "wrap/curl/CurlMulti.hxx"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

namespace korvel::shell {

namespace {

constexpr std::size_t kHoldBack = 1 << 20;   // buffered body bytes before the transfer waits
constexpr std::size_t kReadPiece = 1 << 20;  // at most this much per fetch_read_body
// The largest inlineBodyBytes taken: well below kHoldBack, so a body past it is never held back
// while the send still waits for its end.
constexpr std::uint64_t kInlineMost = 256 << 10;

Json headPayload(const curl::ResponseHead& head, std::uint32_t bodyRid);
struct Exchange;

class BodyResource : public Resource {
 public:
  explicit BodyResource(std::shared_ptr<Exchange> e) : exchange(std::move(e)) {}
  void close() override;
  std::shared_ptr<Exchange> exchange;
};

// One request and its response, shared by the request resource, the body resource and the
// transfer's handlers (which run on the Multi's worker thread).
struct Exchange {
  std::weak_ptr<Exchange> self;
  // Recursive: a transfer that cannot start ends at once, in its own `done` on the thread that
  // started it, which holds the lock then (a send, or the follow-up started from `done`).
  std::recursive_mutex mutex;
  std::string url;
  curl::Request request;
  std::weak_ptr<curl::Multi> multi;
  std::shared_ptr<ResourceTable> resources;
  std::optional<curl::Multi::Id> id;
  bool cancelledEarly = false;
  std::uint32_t requestRid = 0;
  std::optional<Reply> sendReply;
  std::optional<Reply> readReply;
  std::string buffer;
  std::uint64_t maxBodyBytes = UINT64_MAX;  // counted on the decoded body
  std::uint64_t received = 0;
  std::uint64_t inlineBodyBytes = 0;       // 0: the send answers at the head
  std::optional<curl::ResponseHead> head;  // arrived, not yet answered
  bool held = false;
  bool finished = false;
  std::optional<std::string> error;
  // A request sent at once when this one answers 2xx with its whole body, and the first answer
  // while it runs: the send answers both together, with no round trip to the caller between.
  std::optional<curl::Request> thenRequest;
  std::optional<Json> firstAnswer;

  // Answers the waiting send; during the follow-up, the first answer carries it as `then`.
  void reply(Json payload) {
    if (firstAnswer) {
      Json both = std::move(*firstAnswer);
      firstAnswer.reset();
      both["then"] = std::move(payload);
      payload = std::move(both);
    }
    sendReply->ok(std::move(payload));
    sendReply.reset();
  }

  // Fails the waiting send; a failed follow-up leaves the first answer standing, with `thenError`.
  void replyFailure(const std::string& text) {
    if (firstAnswer) {
      Json first = std::move(*firstAnswer);
      firstAnswer.reset();
      first["thenError"] = text;
      sendReply->ok(std::move(first));
    } else {
      sendReply->fail(text);
    }
    sendReply.reset();
  }

  void cancel() {
    std::lock_guard lock(mutex);
    auto m = multi.lock();
    if (id && m)
      m->cancel(*id);
    else
      cancelledEarly = true;
  }

  // Answers the waiting send with the head and a body resource to read; caller holds the lock.
  void answerHead() {
    if (!sendReply || !head) return;
    if (firstAnswer) {
      // the follow-up's body is only ever taken whole: past its cap it fails
      replyFailure(error.value_or(kRequestCancelled));
      return;
    }
    auto bodyRid = resources->add(std::make_shared<BodyResource>(self.lock()));
    sendReply->ok(headPayload(*head, bodyRid));
    sendReply.reset();
  }

  // The head and the whole body, which is then gone; caller holds the lock.
  Json wholeAnswer() {
    Json payload = headPayload(*head, 0);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(buffer.data()), buffer.size());
    payload["body"] = std::string(encoded);
    g_free(encoded);
    buffer.clear();
    return payload;
  }

  // Answers a waiting read from the buffer or the end; caller holds the lock.
  void answerRead() {
    if (!readReply) return;
    if (!buffer.empty()) {
      std::size_t n = std::min(buffer.size(), kReadPiece);
      auto reply = std::move(*readReply);
      readReply.reset();
      reply.ok(bytesValue(buffer.substr(0, n)));
      buffer.erase(0, n);
      if (held && buffer.size() < kHoldBack && id) {
        held = false;
        if (auto m = multi.lock()) m->resume(*id);
      }
    } else if (finished) {
      auto reply = std::move(*readReply);
      readReply.reset();
      if (error)
        reply.fail(*error);
      else
        reply.ok(bytesValue({}));
    }
  }
};

class RequestResource : public Resource {
 public:
  explicit RequestResource(std::shared_ptr<Exchange> e) : exchange(std::move(e)) {}
  void close() override {
    std::lock_guard lock(exchange->mutex);
    if (!exchange->id) exchange->cancelledEarly = true;
  }
  std::shared_ptr<Exchange> exchange;
};

void BodyResource::close() { exchange->cancel(); }

std::uint32_t ridArgument(const CommandArgs& args) {
  auto rid = args.u64("rid");
  if (rid > UINT32_MAX) throw CommandFailure("resource id " + std::to_string(rid) + " is invalid");
  return static_cast<std::uint32_t>(rid);
}

[[noreturn]] void invalidRid(std::uint32_t rid) {
  throw CommandFailure("resource id " + std::to_string(rid) + " is invalid");
}

// The address, method, headers, text body and connect time-out of one request's settings,
// checked as every request is.
curl::Request requestOf(const CommandArgs& config, const CallScopes& scopes) {
  const Json& c = config.body();
  curl::Request request;
  request.url = config.text("url");
  if (!isHttpUrl(request.url)) throw CommandFailure("url scheme is not allowed (only http and https): " + request.url);
  if (!urlInScope(request.url, scopeListsOf(scopes)))
    throw CommandFailure("url not allowed on the configured scope: " + request.url);
  auto method = config.optionalText("method").value_or("GET");
  std::transform(method.begin(), method.end(), method.begin(), [](unsigned char ch) { return std::toupper(ch); });
  if (!isHttpToken(method)) throw CommandFailure(config.argumentError("method", "invalid method `" + method + "`"));
  request.method = method;
  request.headers = headerLines(config, "headers");
  if (c.contains("data") && !c["data"].is_null()) {
    if (!c["data"].is_string())
      throw CommandFailure(
          config.argumentError("data", "invalid type: send bytes as the body of the byte route, or a string"));
    if (auto text = c["data"].get<std::string>(); !text.empty()) request.body = text;
  }
  if (c.contains("connectTimeout") && !c["connectTimeout"].is_null())
    request.connectTimeout = std::chrono::milliseconds(config.u64("connectTimeout"));
  return request;
}

Json withoutData(const Json& settings) {
  Json rest = settings;
  rest.erase("data");
  return rest;
}

// The follow-up request of `then`: its own settings, text bodies only, no redirects.
curl::Request followUp(const CommandArgs& config, const CallScopes& scopes) {
  const Json& then = config.body()["then"];
  if (!then.is_object())
    throw CommandFailure(config.argumentError("then", "invalid type: expected the settings of a request"));
  curl::Request request = requestOf(CommandArgs(config.command(), then), scopes);
  request.maxRedirects = 0;
  return request;
}

Json headPayload(const curl::ResponseHead& head, std::uint32_t bodyRid) {
  Json headers = Json::array();
  for (auto& [n, v] : head.headers) headers.push_back({n, v});
  return {
      {"status", head.status}, {"statusText", head.reason}, {"url", head.url}, {"headers", headers}, {"rid", bodyRid}};
}

// Starts the exchange's request on `multi`; its handlers answer the waiting send and reads.
curl::Multi::Id startTransfer(const std::shared_ptr<Exchange>& e, curl::Multi& multi, std::uint32_t rid) {
  // The handlers run on the Multi's worker, which the Multi's end joins: the Multi outlives
  // every call of them, so they reach it by address. A reference they held would make the
  // worker the Multi's last owner at the plugin's end, and the Multi would then join itself.
  curl::Multi* owner = &multi;
  curl::Multi::Handlers handlers;
  handlers.head = [e](const curl::ResponseHead& head) {
    std::lock_guard lock(e->mutex);
    e->head = head;
    // a body wanted inline is waited for; the send answers at its end (or once it outgrows that)
    if (e->inlineBodyBytes == 0) e->answerHead();
  };
  handlers.data = [e, owner](std::string_view piece) {
    std::lock_guard lock(e->mutex);
    if (e->finished) return true;  // stopped at the cap: the rest is dropped until the cancel lands
    e->received += piece.size();
    if (e->received > e->maxBodyBytes) {
      // libcurl hands over decompressed bytes, so this also stops a compressed bomb
      e->buffer.clear();
      e->buffer.shrink_to_fit();
      e->finished = true;
      e->error = bodyTooLargeText(e->url, e->maxBodyBytes);
      if (e->id) owner->cancel(*e->id);
      e->answerHead();  // the failure comes at the read, as without inlining
      e->answerRead();
      return true;
    }
    e->buffer.append(piece);
    if (e->buffer.size() > e->inlineBodyBytes) e->answerHead();
    e->answerRead();
    if (e->buffer.size() >= kHoldBack) e->held = true;
    return !e->held;
  };
  handlers.done = [e, owner, rid](const curl::Failure* failure) {
    {
      std::lock_guard lock(e->mutex);
      e->finished = true;
      if (failure && !e->error) e->error = httpFailureText(e->url, *failure);
      const bool whole = e->sendReply && e->head && !e->error;
      if (whole && e->thenRequest && !e->firstAnswer && e->head->status >= 200 && e->head->status < 300) {
        // the first answer is whole and good: the follow-up goes out now, and the send answers both
        e->firstAnswer = e->wholeAnswer();
        e->url = e->thenRequest->url;
        e->request = std::move(*e->thenRequest);
        e->thenRequest.reset();
        e->head.reset();
        e->received = 0;
        e->maxBodyBytes = std::min<std::uint64_t>(e->maxBodyBytes, kInlineMost);
        e->inlineBodyBytes = kInlineMost;
        e->finished = false;
        e->id = startTransfer(e, *owner, rid);
        return;
      }
      if (whole)
        e->reply(e->wholeAnswer());
      else if (e->sendReply && e->head)
        e->answerHead();  // broken off within the body: the read tells it
      else if (e->sendReply)
        e->replyFailure(e->error.value_or(kRequestCancelled));
      e->answerRead();
    }
    // The request's number is good for fetch_cancel only while the request runs.
    e->resources->close(rid);
  };
  return multi.start(e->request, std::move(handlers));
}

}  // namespace

HttpPlugin::HttpPlugin(std::shared_ptr<ResourceTable> resources)
    : resources_(std::move(resources)), multi_(std::make_shared<curl::Multi>()) {}

HttpPlugin::~HttpPlugin() { multi_.reset(); }

void HttpPlugin::setup(Shell& shell) { installByteRoute(shell); }

void HttpPlugin::fetch(const CommandArgs& args, const CallScopes& scopes, const Reply& reply) {
  // The request's settings, in `clientConfig` or at the top of the arguments.
  const Json& top = args.body();
  const bool nested = top.is_object() && top.contains("clientConfig");
  CommandArgs config = nested ? CommandArgs(args.command(), top["clientConfig"]) : args;
  const Json& c = config.body();
  auto e = std::make_shared<Exchange>();
  e->self = e;
  const bool bytesBody = top.is_object() && top.contains("data") && top["data"].is_binary();
  // Bytes come as the byte route's body (`data` beside `clientConfig`); text may come inline.
  e->request = requestOf(bytesBody ? CommandArgs(config.command(), withoutData(c)) : config, scopes);
  e->url = e->request.url;
  if (bytesBody)
    if (auto bytes = bytesArgument(args, "data"); !bytes.empty()) e->request.body = std::move(bytes);
  if (c.contains("maxBodyBytes") && !c["maxBodyBytes"].is_null()) e->maxBodyBytes = config.u64("maxBodyBytes");
  if (c.contains("inlineBodyBytes") && !c["inlineBodyBytes"].is_null())
    e->inlineBodyBytes = std::min(config.u64("inlineBodyBytes"), kInlineMost);
  if (c.contains("maxRedirections") && !c["maxRedirections"].is_null())
    e->request.maxRedirects = static_cast<long>(std::min<std::uint64_t>(config.u64("maxRedirections"), 100));
  if (c.contains("then") && !c["then"].is_null()) e->thenRequest = followUp(config, scopes);
  // Read before the request is registered, so a bad value leaves nothing behind.
  const bool sendNow = c.contains("sendNow") && !c["sendNow"].is_null() && config.boolean("sendNow");
  e->multi = multi_;
  e->resources = resources_;
  e->requestRid = resources_->add(std::make_shared<RequestResource>(e));
  if (sendNow)
    send(e->requestRid, reply);
  else
    reply.ok(e->requestRid);
}

void HttpPlugin::fetchSend(const CommandArgs& args, const CallScopes&, const Reply& reply) {
  send(ridArgument(args), reply);
}

void HttpPlugin::send(std::uint32_t rid, const Reply& reply) {
  auto resource = resources_->get<RequestResource>(rid);
  if (!resource) invalidRid(rid);
  auto e = resource->exchange;
  std::unique_lock lock(e->mutex);
  if (e->cancelledEarly) {
    lock.unlock();
    resources_->close(rid);
    throw CommandFailure(kRequestCancelled);
  }
  if (e->id || e->sendReply) throw CommandFailure("the request " + std::to_string(rid) + " was sent already");
  e->sendReply = reply;
  e->id = startTransfer(e, *multi_, rid);
}

void HttpPlugin::fetchReadBody(const CommandArgs& args, const CallScopes&, const Reply& reply) {
  auto rid = ridArgument(args);
  auto resource = resources_->get<BodyResource>(rid);
  if (!resource) invalidRid(rid);
  auto e = resource->exchange;
  bool ending;
  {
    std::lock_guard lock(e->mutex);
    if (e->readReply) throw CommandFailure("a read of the body " + std::to_string(rid) + " is already waiting");
    e->readReply = reply;
    ending = e->buffer.empty() && e->finished;
    e->answerRead();
  }
  if (ending) resources_->close(rid);  // the body is at its end: release it
}

void HttpPlugin::cancel(const CommandArgs& args, bool bodyOnly, const Reply& reply) {
  auto rid = ridArgument(args);
  std::shared_ptr<Exchange> e;
  if (auto body = resources_->get<BodyResource>(rid))
    e = body->exchange;
  else if (auto request = !bodyOnly ? resources_->get<RequestResource>(rid) : nullptr)
    e = request->exchange;
  if (!e) invalidRid(rid);
  e->cancel();
  if (bodyOnly) resources_->close(rid);
  reply.ok();
}

void HttpPlugin::fetchCancel(const CommandArgs& args, const CallScopes&, const Reply& reply) {
  cancel(args, false, reply);
}

void HttpPlugin::fetchCancelBody(const CommandArgs& args, const CallScopes&, const Reply& reply) {
  cancel(args, true, reply);
}

const PluginCommands<HttpPlugin::Command> HttpPlugin::kCommands{
    {"fetch", &HttpPlugin::fetch},
    {"fetch_send", &HttpPlugin::fetchSend},
    {"fetch_read_body", &HttpPlugin::fetchReadBody},
    {"fetch_cancel", &HttpPlugin::fetchCancel},
    {"fetch_cancel_body", &HttpPlugin::fetchCancelBody},
};

bool HttpPlugin::invoke(Shell&, const std::string& command, CommandArgs args, const CallScopes& scopes, Reply reply) {
  return kCommands.run(command, reply, [&](Command handler) { (this->*handler)(args, scopes, reply); });
}

}  // namespace korvel::shell
