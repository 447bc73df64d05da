#pragma once
// Plugin "http": the interface's HTTP client over libcurl. Only http and https URLs are sent,
// and only when the URL scope of the call admits them (the denied placeholder address is
// refused); redirects are followed; the proxy environment variables apply. A request is made,
// sent, and its body read piecewise, so a caller can stop after a part:
//   fetch        {clientConfig: {method?: "GET", url, headers?: [[name, value]] | {name: value},
//                 data?: text, connectTimeout?: ms, maxRedirections?: 10 (0: not followed),
//                 maxBodyBytes?: the most body bytes taken, counted after decompression}}
//                 -> rid of the request. A body of bytes is the byte route's request body (it
//                 arrives as `data` beside `clientConfig`). Other settings are ignored.
//   fetch_send   {rid}  -> {status, statusText, url, headers: [[name, value]], rid: body rid},
//                          once the response head has arrived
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
  std::shared_ptr<ResourceTable> resources_;
  std::shared_ptr<curl::Multi> multi_;
};

}  // namespace korvel::shell
