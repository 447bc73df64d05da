/*
 * Turns a request on the byte route into a Shell::handleCall, and the command's reply into a
 * response. Bytes travel between the two as a binary JSON value: the handler wraps the body with
 * bytesValue and a command unwraps it with bytesArgument, while a command that answers with
 * bytesValue has them sent out raw.
 */
#include "shell/plugins/ByteRoute.hxx"

#include "base/PercentDecode.hxx"
#include "shell/AssetScheme.hxx"
#include "shell/CommandArgs.hxx"
#include "shell/Shell.hxx"

#include <strings.h>

namespace korvel::shell {

namespace {

// The first match wins, whatever its letter case. The pointer refers into `request` and is valid
// only as long as that is.
const std::string* header(const ByteRouteRequest& request, const char* name) {
  for (auto& [n, v] : request.headers)
    if (strcasecmp(n.c_str(), name) == 0) return &v;
  return nullptr;
}

ByteRouteResponse jsonResponse(int status, const Json& value) {
  // dump() throws on ill-formed UTF-8 by default; the replace handler writes U+FFFD instead, so a
  // command's odd text still gets an answer.
  return {status, "application/json", value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace

Json bytesValue(std::string bytes) { return Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end())); }

std::string bytesArgument(const CommandArgs& args, const char* key) {
  const Json& v = args.member(key);
  // Parsed JSON text never holds a binary value, so an array of numbers sent in X-Korvel-Args is
  // refused here.
  if (!v.is_binary())
    throw CommandFailure(args.argumentError(key, std::string("invalid type: ") + v.type_name() +
                                                     ", expected raw bytes (send them as the body of the byte route)"));
  const auto& b = v.get_binary();
  return std::string(b.begin(), b.end());
}

void installByteRoute(Shell& shell) {
  // The handler keeps a reference to `shell`, which must therefore outlive it.
  setByteRouteHandler([&shell](ByteRouteRequest request, ByteRouteResponder respond) {
    // The prefix is cut off by length without being compared, so paths must arrive here already
    // matched. "plugin%3Afs%7Cread_file" then decodes to "plugin:fs|read_file".
    std::string command = base::percentDecodeBytes(request.path.substr(std::string_view(kByteRoutePrefix).size()));
    const std::string* key = header(request, "X-Korvel-Key");
    Json args = Json::object();
    if (const std::string* text = header(request, "X-Korvel-Args")) {
      // Parsing without exceptions makes bad JSON a discarded value, which the object test below
      // answers with 400.
      args = Json::parse(base::percentDecodeBytes(*text), nullptr, false);
      if (!args.is_object()) {
        respond(jsonResponse(400, "invalid command message: X-Korvel-Args is not a JSON object"));
        return;
      }
    }
    // A POST with an empty body still gets `data`, holding zero bytes, so the command finds its
    // argument. The body replaces any `data` given in the header.
    if (!request.body.empty() || request.method == "POST") args["data"] = bytesValue(std::move(request.body));
    // `respond` is copied into the reply because a command may answer after this handler has
    // returned.
    shell.handleCall(command, key ? *key : "", std::move(args), false, Reply{[respond](bool ok, Json value) {
                       // Success is tested first, so a failure goes out as JSON with status 400
                       // even if its value is binary.
                       if (ok && value.is_binary()) {
                         const auto& b = value.get_binary();
                         respond({200, "application/octet-stream", std::string(b.begin(), b.end())});
                       } else {
                         respond(jsonResponse(ok ? 200 : 400, value));
                       }
                     }});
  });
}

}  // namespace korvel::shell
