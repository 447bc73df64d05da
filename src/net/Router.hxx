#pragma once
// Routes by method and path pattern. A pattern is "/" and segments: a literal segment matches
// itself byte for byte, ":name" matches one non-empty segment, and "*name" (last only) matches the
// non-empty rest of the path, slashes included. Parameters are percent-decoded after matching.
//
// serve() answers: 404 with an empty body when no pattern matches the path, 405 with an empty
// body when patterns match but none for this method, 400 when a parameter does not decode to
// valid UTF-8 (the handler does not run). A HEAD request goes to the GET route of its path and
// its answer loses the body. Nothing else is added: no cross-origin headers, no compression, no
// time-outs, no request log.
#include "net/HttpExchange.hxx"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::net {

using Handler = std::function<Awaitable(HttpRequest&, HttpResponder&)>;

class Router {
 public:
  // Throws std::invalid_argument for a pattern that does not begin with "/" or has "*name"
  // before its last segment.
  Router& add(http::verb method, std::string_view pattern, Handler handler);

  struct Match {
    enum class Kind { Found, NotFound, MethodNotAllowed, BadParameter } kind = Kind::NotFound;
    const Handler* handler = nullptr;
    HttpRequest::Params params;
  };
  // The route for a method and an undecoded path.
  Match match(http::verb method, std::string_view path) const;

  // Routes one request and runs its handler, or answers the router's own status.
  Awaitable serve(HttpRequest& request, HttpResponder& responder) const;

 private:
  struct Segment {
    enum class Kind { Literal, Param, Rest } kind;
    std::string text;  // the literal, or the parameter's name
  };
  struct Route {
    http::verb method;
    std::vector<Segment> segments;
    Handler handler;
  };
  static std::optional<HttpRequest::Params> matchPath(const Route& route, std::string_view path, bool& badParameter);
  std::vector<Route> routes_;
};

}  // namespace korvel::net
