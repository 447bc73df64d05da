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
  std::mutex mutex;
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
    auto bodyRid = resources->add(std::make_shared<BodyResource>(self.lock()));
    sendReply->ok(headPayload(*head, bodyRid));
    sendReply.reset();
  }

  // Answers the waiting send with the head and the whole body, which is then gone; caller holds
  // the lock.
  void answerWhole() {
    Json payload = headPayload(*head, 0);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(buffer.data()), buffer.size());
    payload["body"] = std::string(encoded);
    g_free(encoded);
    buffer.clear();
    sendReply->ok(std::move(payload));
    sendReply.reset();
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

Json headPayload(const curl::ResponseHead& head, std::uint32_t bodyRid) {
  Json headers = Json::array();
  for (auto& [n, v] : head.headers) headers.push_back({n, v});
  return {
      {"status", head.status}, {"statusText", head.reason}, {"url", head.url}, {"headers", headers}, {"rid", bodyRid}};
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
  e->url = config.text("url");
  if (!isHttpUrl(e->url)) throw CommandFailure("url scheme is not allowed (only http and https): " + e->url);
  if (!urlInScope(e->url, scopeListsOf(scopes)))
    throw CommandFailure("url not allowed on the configured scope: " + e->url);
  auto method = config.optionalText("method").value_or("GET");
  std::transform(method.begin(), method.end(), method.begin(), [](unsigned char ch) { return std::toupper(ch); });
  if (!isHttpToken(method)) throw CommandFailure(config.argumentError("method", "invalid method `" + method + "`"));
  e->request.url = e->url;
  e->request.method = method;
  e->request.headers = headerLines(config, "headers");
  // Bytes come as the byte route's body (`data` beside `clientConfig`); text may come inline.
  if (top.is_object() && top.contains("data") && top["data"].is_binary()) {
    if (auto bytes = bytesArgument(args, "data"); !bytes.empty()) e->request.body = std::move(bytes);
  } else if (c.contains("data") && !c["data"].is_null()) {
    if (!c["data"].is_string())
      throw CommandFailure(
          config.argumentError("data", "invalid type: send bytes as the body of the byte route, or a string"));
    if (auto text = c["data"].get<std::string>(); !text.empty()) e->request.body = text;
  }
  if (c.contains("connectTimeout") && !c["connectTimeout"].is_null())
    e->request.connectTimeout = std::chrono::milliseconds(config.u64("connectTimeout"));
  if (c.contains("maxBodyBytes") && !c["maxBodyBytes"].is_null()) e->maxBodyBytes = config.u64("maxBodyBytes");
  if (c.contains("inlineBodyBytes") && !c["inlineBodyBytes"].is_null())
    e->inlineBodyBytes = std::min(config.u64("inlineBodyBytes"), kInlineMost);
  if (c.contains("maxRedirections") && !c["maxRedirections"].is_null())
    e->request.maxRedirects = static_cast<long>(std::min<std::uint64_t>(config.u64("maxRedirections"), 100));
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
  curl::Multi::Handlers handlers;
  handlers.head = [e](const curl::ResponseHead& head) {
    std::lock_guard lock(e->mutex);
    e->head = head;
    // a body wanted inline is waited for; the send answers at its end (or once it outgrows that)
    if (e->inlineBodyBytes == 0) e->answerHead();
  };
  handlers.data = [e](std::string_view piece) {
    std::lock_guard lock(e->mutex);
    if (e->finished) return true;  // stopped at the cap: the rest is dropped until the cancel lands
    e->received += piece.size();
    if (e->received > e->maxBodyBytes) {
      // libcurl hands over decompressed bytes, so this also stops a compressed bomb
      e->buffer.clear();
      e->buffer.shrink_to_fit();
      e->finished = true;
      e->error = bodyTooLargeText(e->url, e->maxBodyBytes);
      if (auto m = e->multi.lock(); m && e->id) m->cancel(*e->id);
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
  handlers.done = [e, rid](const curl::Failure* failure) {
    {
      std::lock_guard lock(e->mutex);
      e->finished = true;
      if (failure && !e->error) e->error = httpFailureText(e->url, *failure);
      if (e->sendReply && e->head && !e->error)
        e->answerWhole();
      else if (e->sendReply && e->head)
        e->answerHead();  // broken off within the body: the read tells it
      else if (e->sendReply)
        e->sendReply->fail(e->error.value_or(kRequestCancelled)), e->sendReply.reset();
      e->answerRead();
    }
    // The request's number is good for fetch_cancel only while the request runs.
    e->resources->close(rid);
  };
  e->id = multi_->start(e->request, std::move(handlers));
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
