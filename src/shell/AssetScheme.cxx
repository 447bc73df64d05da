/*
 * Answers korvel requests from two sources: the embedded asset table, within the WebKit callback
 * itself, and the byte route, whose handler may answer later from another thread. onRequest
 * chooses the source, and both build their response body with bodyResponse. The handler sits in
 * one function-local variable without a lock, so it must be set on the thread that serves the
 * requests, the main one.
 */
#include "shell/AssetScheme.hxx"

#include "wrap/gtk/GObjectPtr.hxx"
#include "wrap/gtk/MainThread.hxx"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace korvel::shell {

namespace {

// The quark keeps the pointer to its text instead of a copy, so the domain name has to be a string
// literal.
void finishWithError(WebKitURISchemeRequest* request, int code, const char* message) {
  const gtk::GErrorPtr error(g_error_new_literal(g_quark_from_static_string("korvel-scheme"), code, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// A response whose body is a copy of `body`.
gtk::GObjectPtr<WebKitURISchemeResponse> bodyResponse(std::string_view body) {
  // The stream holds its own reference to the bytes, so the body stays readable for WebKit after
  // the local holders are gone.
  const gtk::GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
  const auto stream = gtk::GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  return gtk::GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
}

ByteRouteHandler& byteRouteHandler() {
  static ByteRouteHandler handler;
  return handler;
}

// Hands a "/__ipc/" request to the byte route; the answer is finished on the main thread.
void dispatchByteRoute(WebKitURISchemeRequest* request, const char* path) {
  ByteRouteRequest call;
  call.path = path;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  call.method = method ? method : "GET";
  if (auto* headers = webkit_uri_scheme_request_get_http_headers(request))
    soup_message_headers_foreach(
        headers,
        +[](const char* name, const char* value, gpointer out) {
          // A header name that occurs several times gives several entries; nothing is merged.
          static_cast<ByteRouteRequest*>(out)->headers.emplace_back(name, value);
        },
        &call);
  if (auto body = gtk::GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request))) {
    char buffer[65536];
    gssize n;
    // Appends by the length read, not up to a terminator, because the body is raw bytes and may
    // contain zeros. A body of 100000 bytes takes at least two reads.
    while ((n = g_input_stream_read(body.get(), buffer, sizeof buffer, nullptr, nullptr)) > 0)
      call.body.append(buffer, static_cast<std::size_t>(n));
  }
  // WebKit drops its reference after the callback unless one is taken here, and the answer comes
  // later. The posted task releases it after finishing, so the responder has to be called exactly
  // once: a second call would release it twice, and without a call the request stays pending.
  g_object_ref(request);
  byteRouteHandler()(std::move(call), [request](ByteRouteResponse answer) {
    // The responder may run on any thread, while WebKit objects belong to the main thread, so the
    // whole response is built there.
    gtk::postToMainThread([request, answer = std::move(answer)] {
      const auto response = bodyResponse(answer.body);
      webkit_uri_scheme_response_set_content_type(response.get(), answer.contentType.c_str());
      auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Type", answer.contentType.c_str());
      soup_message_headers_append(headers, "Cache-Control", "no-store");
      webkit_uri_scheme_response_set_http_headers(response.get(), headers);
      webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
      webkit_uri_scheme_request_finish_with_response(request, response.get());
      g_object_unref(request);
    });
  });
}

void onRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto& table = *static_cast<const EmbeddedAssetTable*>(data);
  // The slash after the host is part of the compared prefix, so a longer host such as "localhostx"
  // is refused too.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Only the one origin: a URL without the host would get a storage partition of its own.
  if (std::string(uri ? uri : "").rfind("korvel://localhost/", 0) != 0) {
    finishWithError(request, 404, "unknown host");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && byteRouteHandler() && std::string_view(path).rfind(kByteRoutePrefix, 0) == 0) {
    dispatchByteRoute(request, path);
    return;
  }
  // An unknown path is usually no 404: resolution ends at "/index.html", so "/settings" without a
  // file of its own gets the start page with status 200. The content type below therefore comes
  // from the key found, not from the requested path.
  auto key = resolveAssetPath(table, path ? path : "/");
  auto body = key ? table.get(*key) : std::nullopt;
  if (!body) {
    finishWithError(request, 404, "not found");
    return;
  }
  const auto response = bodyResponse(*body);
  auto type = contentTypeFor(*key);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void setByteRouteHandler(ByteRouteHandler handler) { byteRouteHandler() = std::move(handler); }

void registerAssetScheme(WebKitWebContext* context, const EmbeddedAssetTable& table) {
  // WebKit keeps only the pointer to the table and gets no destroy function, so ownership stays
  // with the caller. The const_cast merely fits the untyped data parameter; onRequest reads it
  // back as const.
  webkit_web_context_register_uri_scheme(context, "korvel", onRequest, const_cast<EmbeddedAssetTable*>(&table),
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "korvel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "korvel");
}

}  // namespace korvel::shell
