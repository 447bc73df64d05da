#pragma once
// The `korvel` URI scheme: serves the embedded interface under korvel://localhost. Registered as
// secure and CORS-enabled so the page is a secure context with persistent storage.
#include "shell/EmbeddedAssets.hxx"

typedef struct _WebKitWebContext WebKitWebContext;

namespace korvel::shell {

// `table` must outlive the context.
void registerAssetScheme(WebKitWebContext* context, const EmbeddedAssetTable& table);

} // namespace korvel::shell
