/*
 * Converts a header argument, given as a list or a map, into lines for libcurl. Both shapes pass
 * through the same lambda, so they get the same checks. The first bad entry throws, so a caller
 * gets the complete list or nothing.
 */
#include "shell/plugins/HttpHeaders.hxx"

#include <cctype>
#include <cstring>

namespace korvel::shell {

bool isHttpToken(const std::string& text) {
  if (text.empty()) return false;
  // As unsigned char, a byte above 127 does not reach std::isalnum as a negative value, which
  // would be undefined.
  for (unsigned char c : text)
    if (!(std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c))) return false;
  return true;
}

std::vector<std::string> headerLines(const CommandArgs& args, const char* key) {
  std::vector<std::string> out;
  const Json& body = args.body();
  if (!body.is_object() || !body.contains(key) || body[key].is_null()) return out;
  const Json& v = body[key];
  auto add = [&](const Json& name, const Json& value) {
    if (!name.is_string() || !value.is_string())
      throw CommandFailure(args.argumentError(key, "invalid type: expected header names and values as strings"));
    auto n = name.get<std::string>();
    auto val = value.get<std::string>();
    if (!isHttpToken(n)) throw CommandFailure(args.argumentError(key, "invalid header name `" + n + "`"));
    // The explicit length 3 keeps NUL in the set; built from the bare literal, the string would
    // end before it.
    if (val.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      throw CommandFailure(args.argumentError(key, "invalid value of header `" + n + "`"));
    // libcurl sends "Name;" as a header with an empty value ("Name:" would drop the header).
    out.push_back(val.empty() ? n + ";" : n + ": " + val);
  };
  if (v.is_array()) {
    // Pairs keep their order, and a repeated name gives one line per pair.
    for (auto& pair : v) {
      if (!pair.is_array() || pair.size() != 2)
        throw CommandFailure(args.argumentError(key, "invalid type: expected [name, value] pairs"));
      add(pair[0], pair[1]);
    }
  } else if (v.is_object()) {
    for (auto& [n, val] : v.items()) add(Json(n), val);
  } else {
    throw CommandFailure(args.argumentError(key, "invalid type: expected a list of [name, value] pairs"));
  }
  return out;
}

}  // namespace korvel::shell
