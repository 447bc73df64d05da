#pragma once
// Plugin "http": the interface's HTTP client over libcurl. Only http and https URLs are sent,
// and only when the URL scope of the call admits them (the denied placeholder address is
// refused); redirects are followed; the proxy environment variables apply. A request is made,
// sent, and its body read piecewise, so a caller can stop after a part:
//   fetch        {clientConfig: {method?: "GET", url, headers?: [[name, value]] | {name: value},
//                 data?: text, connectTimeout?: ms, maxRedirections?: 10 (0: not followed),
//                 maxBodyBytes?: the most body bytes taken, counted after decompression,
//                 inlineBodyBytes?: a body of at most this many bytes (256 KiB at most) comes
//                 whole with the send's answer, sendNow?: false,
//                 then?: {method?, url, headers?, data?: text, connectTimeout?}}}
//                 -> rid of the request; with sendNow the request is sent at once and the
//                 answer is fetch_send's (one call instead of two). A body of bytes is the byte route's request body
//                 (it arrives as `data` beside `clientConfig`). Other settings are ignored.
//   fetch_send   {rid}  -> {status, statusText, url, headers: [[name, value]], rid: body rid},
//                          once the response head has arrived. With inlineBodyBytes the answer
//                          waits for the body's end instead and carries it as `body` (base64),
//                          with rid 0 (nothing left to read); a body that outgrows the limit,
//                          breaks off or passes maxBodyBytes is answered at that moment as
//                          without it, with the body rid to read the rest (or the failure) from
//                          With `then`, a second request goes out as soon as this one has
//                          answered 2xx with its whole body inline, with no round trip to the
//                          caller between (a SOAP action that must follow another); the answer
//                          then carries the second's, whole, as `then` (its body capped at
//                          256 KiB and maxBodyBytes), or its failure as `thenError`. Without a
//                          2xx answer taken whole, the second is not sent and neither key is there.
//   fetch_read_body {rid: body rid} -> (bytes) the next part of the body; empty at its end,
//                          which also releases the body
//   fetch_cancel {rid: request or body rid} -> null; a pending send or read fails "Request cancelled"
//   fetch_cancel_body {rid: body rid} -> null; the rest of the body is dropped
// A body past maxBodyBytes is stopped there: what was buffered is dropped and the next read fails
// with bodyTooLargeText. Failures carry the phrases of HttpErrorText.hxx. A body that nobody reads is held back after
// 1 MiB, so a stream is never read ahead without bound.
#include "shell/Plugin.hxx"
#include "shell/plugins/ResourceTable.hxx"

#include <memory>

namespace korvel::curl {
class Multi;
}

namespace korvel::shell {

template <class Handler>
class PluginCommands;

class HttpPlugin : public Plugin {
 public:
  explicit HttpPlugin(std::shared_ptr<ResourceTable> resources);
  // Cancels every open request.
  ~HttpPlugin() override;
  std::string_view name() const override { return "http"; }
  void setup(Shell& shell) override;
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;

 private:
  // One function per command; each answers the call itself or throws its failure.
  using Command = void (HttpPlugin::*)(const CommandArgs&, const CallScopes&, const Reply&);
  static const PluginCommands<Command> kCommands;
  void fetch(const CommandArgs& args, const CallScopes& scopes, const Reply& reply);
  void fetchSend(const CommandArgs& args, const CallScopes&, const Reply& reply);
  // Sends the request `rid` names; the reply answers as fetch_send does.
  void send(std::uint32_t rid, const Reply& reply);
  void fetchReadBody(const CommandArgs& args, const CallScopes&, const Reply& reply);
  void fetchCancel(const CommandArgs& args, const CallScopes&, const Reply& reply);
  void fetchCancelBody(const CommandArgs& args, const CallScopes&, const Reply& reply);
  // Cancels the request or body `rid` names; `bodyOnly` takes only a body and releases it.
  void cancel(const CommandArgs& args, bool bodyOnly, const Reply& reply);

  std::shared_ptr<ResourceTable> resources_;
  std::shared_ptr<curl::Multi> multi_;
};

}  // namespace korvel::shell
