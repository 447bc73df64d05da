/*
 * Checks how a router matches a method and path against its patterns, decodes parameters and tells
 * an unknown path from a wrong method. One table of requests runs against the routes from
 * sampleRouter, and a second test checks that malformed patterns are refused when added. The
 * handlers are never run, so the tests need no server or connection.
 */
#include "net/Router.hxx"

#include <gtest/gtest.h>

namespace korvel::net {
namespace {

using Kind = Router::Match::Kind;

Handler tagged(int) {
  return [](HttpRequest&, HttpResponder&) -> Awaitable { co_return; };
}

// The two /smb patterns share a prefix: ":library_id" takes one non-empty segment, while "*path"
// takes the rest, slashes included, and must not be empty either.
Router sampleRouter() {
  Router router;
  router.add(http::verb::get, "/health", tagged(0))
      .add(http::verb::get, "/smb/:library_id", tagged(1))
      .add(http::verb::get, "/smb/:library_id/*path", tagged(2))
      .add(http::verb::put, "/album", tagged(3))
      .add(http::verb::get, "/download/db", tagged(4));
  return router;
}

TEST(Router, MatchesMethodsAndPatterns) {
  const Router router = sampleRouter();
  struct Case {
    http::verb method;
    const char* path;
    Kind kind;
    HttpRequest::Params params;
  };
  // Segments are split before decoding: in "/smb/L/a%2Fb/c" the escaped slash only becomes part of
  // the path value "a/b/c". A "+" stays a plus, and the incomplete escape in "100%" is kept as it
  // is. HEAD is served by a GET route, but not by the PUT-only "/album".
  const Case cases[] = {
      {http::verb::get, "/health", Kind::Found, {}},
      {http::verb::head, "/health", Kind::Found, {}},
      {http::verb::post, "/health", Kind::MethodNotAllowed, {}},
      {http::verb::get, "/health/", Kind::NotFound, {}},
      {http::verb::get, "/healthz", Kind::NotFound, {}},
      {http::verb::get, "/", Kind::NotFound, {}},
      {http::verb::get, "", Kind::NotFound, {}},
      {http::verb::get, "/smb/L1", Kind::Found, {{"library_id", "L1"}}},
      {http::verb::get, "/smb/", Kind::NotFound, {}},
      {http::verb::get, "/smb//x", Kind::NotFound, {}},
      {http::verb::get, "/smb/L1/", Kind::NotFound, {}},
      {http::verb::get, "/smb/L%20one", Kind::Found, {{"library_id", "L one"}}},
      {http::verb::get, "/smb/a+b", Kind::Found, {{"library_id", "a+b"}}},
      {http::verb::get,
       "/smb/L/Music/AC%20DC/01%20%231.flac",
       Kind::Found,
       {{"library_id", "L"}, {"path", "Music/AC DC/01 #1.flac"}}},
      {http::verb::get, "/smb/L/a%2Fb/c", Kind::Found, {{"library_id", "L"}, {"path", "a/b/c"}}},
      {http::verb::get, "/smb/L/%E2%82%AC", Kind::Found, {{"library_id", "L"}, {"path", "\xE2\x82\xAC"}}},
      {http::verb::get, "/smb/L/100%", Kind::Found, {{"library_id", "L"}, {"path", "100%"}}},
      {http::verb::get, "/smb/%FF", Kind::BadParameter, {}},
      {http::verb::get, "/smb/L/%C0%AF", Kind::BadParameter, {}},     // overlong "/"
      {http::verb::get, "/smb/L/%ED%A0%80", Kind::BadParameter, {}},  // a surrogate
      {http::verb::delete_, "/smb/L/x", Kind::MethodNotAllowed, {}},
      {http::verb::put, "/album", Kind::Found, {}},
      {http::verb::get, "/album", Kind::MethodNotAllowed, {}},
      {http::verb::head, "/album", Kind::MethodNotAllowed, {}},
      {http::verb::put, "/download/db", Kind::MethodNotAllowed, {}},
      {http::verb::get, "/download", Kind::NotFound, {}},
      {http::verb::get, "/download/db/x", Kind::NotFound, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(http::to_string(c.method)) + " " + c.path);
    const auto match = router.match(c.method, c.path);
    EXPECT_EQ(match.kind, c.kind);
    // A handler comes back only with Found; the other kinds, BadParameter included, must leave it
    // null.
    EXPECT_EQ(match.handler != nullptr, c.kind == Kind::Found);
    if (c.kind == Kind::Found) {
      EXPECT_EQ(match.params, c.params);
    }
  }
}

TEST(Router, RefusesBadPatterns) {
  Router router;
  // The pattern lacks its leading slash.
  EXPECT_THROW(router.add(http::verb::get, "health", tagged(0)), std::invalid_argument);
  // A "*" parameter takes the whole rest of the path, so no segment may follow it.
  EXPECT_THROW(router.add(http::verb::get, "/a/*rest/b", tagged(0)), std::invalid_argument);
}

}  // namespace
}  // namespace korvel::net
