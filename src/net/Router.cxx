/*
 * Splits patterns into segments when routes are added, then compares each request path with the
 * routes in the order of their addition. serve() asks match() for a route, answers the failure
 * kinds itself, and otherwise stores the parameters in the request before running the handler. The
 * first route that fits both path and method wins, so a specific pattern must be added before a
 * general one that also covers its paths.
 */
#include "net/Router.hxx"

#include "base/PercentDecode.hxx"

#include <stdexcept>

namespace korvel::net {

Router& Router::add(http::verb method, std::string_view pattern, Handler handler) {
  if (pattern.empty() || pattern.front() != '/') throw std::invalid_argument("route pattern must begin with /");
  Route route{method, {}, std::move(handler)};
  std::string_view rest = pattern.substr(1);
  while (true) {
    const auto slash = rest.find('/');
    const auto text = rest.substr(0, slash);
    if (!route.segments.empty() && route.segments.back().kind == Segment::Kind::Rest)
      throw std::invalid_argument("a *name segment must be the last one");
    if (!text.empty() && text.front() == ':')
      route.segments.push_back({Segment::Kind::Param, std::string(text.substr(1))});
    else if (!text.empty() && text.front() == '*')
      route.segments.push_back({Segment::Kind::Rest, std::string(text.substr(1))});
    else
      route.segments.push_back({Segment::Kind::Literal, std::string(text)});
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  routes_.push_back(std::move(route));
  return *this;
}

// An empty optional means the path does not fit the route. A path that fits but has an undecodable
// value returns a value with badParameter set, so callers must check both.
std::optional<HttpRequest::Params> Router::matchPath(const Route& route, std::string_view path, bool& badParameter) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string_view rest = path.substr(1);
  HttpRequest::Params raw;
  for (std::size_t i = 0; i < route.segments.size(); ++i) {
    const auto& segment = route.segments[i];
    if (i > 0) {
      if (rest.empty() || rest.front() != '/') return std::nullopt;
      rest.remove_prefix(1);
    }
    if (segment.kind == Segment::Kind::Rest) {
      if (rest.empty()) return std::nullopt;
      raw.emplace(segment.text, std::string(rest));
      rest = {};
      break;
    }
    const auto slash = rest.find('/');
    const auto text = rest.substr(0, slash);
    // The slash stays at the front of rest for the next segment to consume. With pattern "/a" and
    // path "/a/", a "/" is left over and the match fails.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (segment.kind == Segment::Kind::Literal) {
      if (text != segment.text) return std::nullopt;
    } else {
      if (text.empty()) return std::nullopt;
      raw.emplace(segment.text, std::string(text));
    }
  }
  if (!rest.empty()) return std::nullopt;

  // Decoding waits until the path has been split, so an encoded slash never separates segments:
  // "/a%2Fb" fits "/:name" with the value "a/b".
  HttpRequest::Params decoded;
  for (auto& [name, value] : raw) {
    auto text = base::percentDecodeUtf8(value);
    if (!text) {
      badParameter = true;
      return decoded;
    }
    decoded.emplace(name, std::move(*text));
  }
  return decoded;
}

Router::Match Router::match(http::verb method, std::string_view path) const {
  Match result;
  for (const http::verb wanted : {method, http::verb::get}) {
    for (const auto& route : routes_) {
      bool badParameter = false;
      auto params = matchPath(route, path, badParameter);
      if (!params) continue;
      if (route.method != wanted) {
        // Provisional: the search goes on, and a later route with the wanted method replaces this
        // result.
        result.kind = Match::Kind::MethodNotAllowed;
        continue;
      }
      result.kind = badParameter ? Match::Kind::BadParameter : Match::Kind::Found;
      // Points into routes_, so a Match must not be used after a later add(), which may move the
      // routes.
      result.handler = badParameter ? nullptr : &route.handler;
      result.params = std::move(*params);
      return result;
    }
    // Only a HEAD request falls back to the GET route of its path.
    if (method != http::verb::head) break;
  }
  return result;
}

Awaitable Router::serve(HttpRequest& request, HttpResponder& responder) const {
  auto found = match(request.method(), request.path());
  switch (found.kind) {
    case Match::Kind::NotFound:
      co_await responder.sendStatus(http::status::not_found);
      co_return;
    case Match::Kind::MethodNotAllowed:
      co_await responder.sendStatus(http::status::method_not_allowed);
      co_return;
    case Match::Kind::BadParameter:
      co_await responder.sendText(http::status::bad_request, "Invalid URL: a path parameter is not valid UTF-8");
      co_return;
    case Match::Kind::Found:
      break;
  }
  request.setParams(std::move(found.params));
  // The handler object lives in the router, which must therefore outlive this coroutine.
  co_await (*found.handler)(request, responder);
}

}  // namespace korvel::net
