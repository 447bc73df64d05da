#pragma once
// The `korvel` URI scheme: serves the embedded interface under korvel://localhost. Registered as
// secure and CORS-enabled so the page is a secure context with persistent storage.
#include "shell/EmbeddedAssets.hxx"

#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace korvel::shell {

// `table` must outlive the context.
void registerAssetScheme(WebKitWebContext* context, const EmbeddedAssetTable& table);

// The byte route: requests for paths under "/__ipc/" (command calls whose argument or answer is
// raw bytes, which script messages cannot carry) go to one registered handler instead of the asset
// table. Without a handler such paths are answered like any other path.
struct ByteRouteRequest {
  std::string path;    // the URI path, "/__ipc/..." (still percent-encoded)
  std::string method;  // "GET", "POST", ...
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // the request body, empty when none
};
struct ByteRouteResponse {
  int status = 200;
  std::string contentType = "application/octet-stream";
  std::string body;
};
// Answers one request exactly once; callable from any thread.
using ByteRouteResponder = std::function<void(ByteRouteResponse)>;
using ByteRouteHandler = std::function<void(ByteRouteRequest, ByteRouteResponder)>;
inline constexpr const char* kByteRoutePrefix = "/__ipc/";
// Replaces the handler; call before the page loads (main thread).
void setByteRouteHandler(ByteRouteHandler handler);

}  // namespace korvel::shell
