/*
 * Drives the HTTP plugin through its named commands against an HttpPeer and checks what a caller
 * gets back. A request normally takes three steps: fetch hands out a rid, fetch_send answers with
 * the head and a rid for the body, and fetch_read_body is repeated until a part comes back empty.
 * The fixture's exchange walks that path and folds it into one result, while the settings sendNow,
 * inlineBodyBytes and then shorten it. Cancelling is tested from a second thread, and the redirect
 * rules inside a separate network namespace. The last two tests leave the plugin aside and check
 * how libcurl is loaded and when a Multi starts its worker.
 */
#include "PluginHarness.hxx"
#include "shell/plugins/HttpErrorText.hxx"
#include "shell/plugins/HttpPlugin.hxx"
#include "wrap/curl/CurlEasy.hxx"
#include "wrap/curl/CurlLibrary.hxx"
#include "wrap/curl/CurlMulti.hxx"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <sched.h>
#include <thread>

namespace korvel::test {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holding a non-ASCII byte can be.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The outcome of one request, whichever route its body took. Failures are built as {false, text}
// or {false, text, head}, so ok, error and head must stay the first three fields in this order.
struct Exchange {
  bool ok = false;
  std::string error;
  Json head;
  std::string body;
  bool inlined = false;  // the body came with the send's answer
};

// GoogleTest builds a new fixture for each test, so peer, plugin and resource table are not shared
// between tests. The scope allows a wildcard address and denies one host, which lets a test show
// that a deny entry wins over a matching allow entry.
class HttpPluginTest : public ::testing::Test {
 protected:
  HttpPluginTest() {
    scope.allow.push_back({{"url", "*://*:*"}});
    scope.deny.push_back({{"url", "https://denied.example.com"}});
    scopes.command.push_back(&scope);
  }
  Answer call(const std::string& command, Json args) { return t.call(plugin, command, std::move(args), scopes); }

  // fetch, fetch_send and fetch_read_body to the end.
  Exchange exchange(Json config) {
    // With {"sendNow": true} the first call already returns the head, so fetch_send is skipped;
    // otherwise the value of fetch is the rid to send. A refusal at either step ends the exchange
    // with that step's text as the error.
    Exchange out;
    auto rid = call("fetch", {{"clientConfig", config}});
    if (!rid.ok) return {false, rid.text()};
    // with sendNow the fetch answers as the send
    auto head = config.value("sendNow", false) ? rid : call("fetch_send", {{"rid", rid.value}});
    if (!head.ok) return {false, head.text()};
    out.head = head.value;
    // A "body" key means the whole body came base64-encoded with the head. The decoded size is
    // passed to assign because the bytes may contain zeros, and the buffer from GLib has to be
    // released with g_free.
    if (head.value.contains("body")) {
      gsize size = 0;
      guchar* bytes = g_base64_decode(head.value["body"].get<std::string>().c_str(), &size);
      out.body.assign(reinterpret_cast<const char*>(bytes), size);
      g_free(bytes);
      out.inlined = true;
      // An inline body leaves nothing to read, which the plugin marks with rid 0. Any other rid
      // beside a body is reported as an error, so each test that uses exchange checks this rule
      // too.
      out.ok = head.value["rid"] == 0;
      if (!out.ok) out.error = "an inline body with a body to read";
      return out;
    }
    // A successful but empty part is the end of the body; a failed part is an error. The failure
    // return carries the head but not the bytes gathered so far, so body is empty in that result.
    for (;;) {
      auto part = call("fetch_read_body", {{"rid", head.value["rid"]}});
      if (!part.ok) return {false, part.text(), out.head};
      if (part.bytes().empty()) break;
      out.body += part.bytes();
    }
    out.ok = true;
    return out;
  }

  HttpPeer peer;
  TestShell t;
  shell::ScopeLists scope;
  shell::CallScopes scopes;
  // Members are initialised in the order they are declared, so resources must stay above plugin,
  // whose initialiser uses it. In the same way scopes holds a pointer to scope, which has to live
  // as long as calls are made.
  std::shared_ptr<shell::ResourceTable> resources = std::make_shared<shell::ResourceTable>();
  shell::HttpPlugin plugin{resources};
};

// An HTTP error status is still a completed exchange: 404 and 500 come back with ok set, their
// status in the head and their body readable. Only 204 is expected to have an empty body.
TEST_F(HttpPluginTest, StatusesArriveWithTheirBodies) {
  for (int status : {200, 201, 204, 399, 404, 500, 503}) {
    auto e = exchange({{"method", "GET"}, {"url", peer.url("/status/" + std::to_string(status))}});
    ASSERT_TRUE(e.ok) << status << ": " << e.error;
    EXPECT_EQ(e.head["status"], status);
    EXPECT_EQ(e.body, status == 204 ? "" : "status " + std::to_string(status));
    if (status == 404) EXPECT_EQ(e.head["statusText"], "Not Found");
  }
}

TEST_F(HttpPluginTest, MethodHeadersAndBodyReachTheServer) {
  // The method is given in lower case and must arrive as "POST". The header values contain quotes,
  // which have to reach the server unchanged.
  auto e = exchange({{"method", "post"},
                     {"url", peer.url("/echo")},
                     {"headers", {{"Content-Type", "text/xml; charset=\"utf-8\""}, {"SOAPAction", "\"urn:x#Play\""}}},
                     {"data", "<envelope/>"},
                     {"connectTimeout", 500}});
  ASSERT_TRUE(e.ok) << e.error;
  auto echo = Json::parse(e.body);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], "<envelope/>");
  EXPECT_EQ(echo["headers"]["soapaction"], "\"urn:x#Play\"");
  EXPECT_EQ(echo["headers"]["content-type"], "text/xml; charset=\"utf-8\"");
  bool json = false;
  // Response headers are a list of [name, value] pairs rather than an object, so the name is
  // searched for, ignoring case.
  for (auto& h : e.head["headers"])
    if (lower(h[0]) == "content-type") json = h[1] == "application/json";
  EXPECT_TRUE(json) << e.head.dump();

  for (const char* method : {"PUT", "PATCH", "DELETE"}) {
    auto m = exchange({{"method", method}, {"url", peer.url("/echo")}});
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(Json::parse(m.body)["method"], method);
  }
  // The same path gives 100 bytes to a GET; for HEAD the status arrives and the body must end at
  // once as empty instead of waiting for those bytes.
  auto head = exchange({{"method", "HEAD"}, {"url", peer.url("/bytes/100")}});
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(head.head["status"], 200);
  EXPECT_EQ(head.body, "");

  // A value cannot smuggle in a header of its own.
  auto smuggled =
      call("fetch", {{"clientConfig", {{"url", peer.url("/echo")}, {"headers", {{"X-A", "1\r\nX-B: 2"}}}}}});
  // The line break in the value is refused by fetch itself, before there is a rid to send.
  EXPECT_FALSE(smuggled.ok);
  EXPECT_NE(smuggled.text().find("invalid args"), std::string::npos);

  // A setting of the wrong kind is refused, not taken for "no".
  auto oddSend = call("fetch", {{"clientConfig", {{"url", peer.url("/echo")}, {"sendNow", "yes"}}}});
  EXPECT_FALSE(oddSend.ok);
  EXPECT_NE(oddSend.text().find("invalid args"), std::string::npos);
}

TEST_F(HttpPluginTest, RedirectsAreFollowedUnlessTurnedOff) {
  // The head's url is the address that finally answered, not the one asked for: /redirect/3 ends
  // at /echo.
  auto followed = exchange({{"url", peer.url("/redirect/3")}});
  ASSERT_TRUE(followed.ok) << followed.error;
  EXPECT_EQ(followed.head["status"], 200);
  EXPECT_EQ(followed.head["url"], peer.url("/echo"));
  EXPECT_EQ(Json::parse(followed.body)["path"], "/echo");
  // A limit of 0 makes the redirect itself the answer, with status 302, rather than an error.
  auto kept = exchange({{"url", peer.url("/redirect/1")}, {"maxRedirections", 0}});
  ASSERT_TRUE(kept.ok) << kept.error;
  EXPECT_EQ(kept.head["status"], 302);
}

TEST_F(HttpPluginTest, TheProxyEnvironmentIsHonoured) {
  // The peer plays the proxy: a request for a name that is never resolved reaches it whole.
  ::setenv("http_proxy", peer.url("").c_str(), 1);
  auto proxied = exchange({{"url", "http://music.invalid/echo"}});
  // A proxy that refuses everything, and no_proxy naming the peer's address: sent directly.
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(closedPort())).c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1", 1);
  auto direct = exchange({{"url", peer.url("/echo")}});
  ::unsetenv("no_proxy");
  auto viaDeadProxy = exchange({{"url", peer.url("/echo")}});
  ::unsetenv("http_proxy");
  // The checks wait until both variables are unset. They belong to the whole process, and a
  // failing ASSERT returns at once, which would otherwise leave a dead proxy set for the tests
  // that follow.
  ASSERT_TRUE(proxied.ok) << proxied.error;
  // A client talking to a proxy puts the full address in the request line, and the peer reports
  // that as proxiedUrl; a direct request leaves it null.
  EXPECT_EQ(Json::parse(proxied.body)["proxiedUrl"], "http://music.invalid/echo");
  ASSERT_TRUE(direct.ok) << direct.error;
  EXPECT_TRUE(Json::parse(direct.body)["proxiedUrl"].is_null());
  EXPECT_FALSE(viaDeadProxy.ok);
}

TEST_F(HttpPluginTest, OnlyHttpAndHttpsWithinTheScopeAreSent) {
  // The allow entry has a wildcard in place of the scheme, so file, ftp and gopher must be refused
  // by the plugin's own rule. The deny entry names no path, yet has to cover /any/path as well as
  // the root.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/",
                          "https://denied.example.com/", "https://denied.example.com/any/path"}) {
    auto e = exchange({{"url", url}});
    EXPECT_FALSE(e.ok) << url;
    EXPECT_TRUE(e.error.find("not allowed") != std::string::npos) << url << ": " << e.error;
  }
  // Scopes without entries refuse even the peer's address, which the fixture's scopes admit.
  shell::CallScopes none;
  auto unscoped = t.call(plugin, "fetch", {{"clientConfig", {{"url", peer.url("/echo")}}}}, none);
  EXPECT_FALSE(unscoped.ok) << "no URL scope admits nothing";
}

TEST_F(HttpPluginTest, ConnectionFailuresCarryThePhrasesTheInterfaceMaps) {
  auto refused = exchange({{"url", "http://127.0.0.1:" + std::to_string(closedPort()) + "/"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(lower(refused.error).find("connection refused"), std::string::npos) << refused.error;

  SilentAddress silent;
  auto timedOut = exchange({{"url", "http://" + silent.address() + ":8200/"}, {"connectTimeout", 300}});
  EXPECT_FALSE(timedOut.ok);
  EXPECT_NE(lower(timedOut.error).find("timed out"), std::string::npos) << timedOut.error;

  using Kind = curl::Failure::Kind;
  // Failures built by hand check the wording for each kind without having to provoke it on a
  // network. Both errno values for Unreachable must lead to the same phrase.
  struct Case {
    Kind kind;
    int osErrno;
    const char* phrase;
  } cases[] = {{Kind::NameResolution, 0, "dns error"},
               {Kind::TimedOut, 0, "timed out"},
               {Kind::Refused, ECONNREFUSED, "connection refused"},
               {Kind::Unreachable, ENETUNREACH, "unreachable"},
               {Kind::Unreachable, EHOSTUNREACH, "unreachable"},
               {Kind::Cancelled, 0, "Request cancelled"}};
  for (auto& c : cases) {
    curl::Failure f;
    f.kind = c.kind;
    f.osErrno = c.osErrno;
    // This text contains none of the expected phrases, so a match can only come from the kind and
    // errno, not from a libcurl message passed through.
    f.text = "libcurl says so";
    EXPECT_NE(shell::httpFailureText("http://h/", f).find(c.phrase), std::string::npos) << c.phrase;
  }
}

TEST_F(HttpPluginTest, ABodyIsReadInPartsAndTheRestIsDroppedOnCancel) {
  auto rid = call("fetch", {{"clientConfig", {{"url", peer.url("/stream")}}}});
  auto head = call("fetch_send", {{"rid", rid.value}});
  ASSERT_TRUE(head.ok) << head.text();
  auto part = call("fetch_read_body", {{"rid", head.value["rid"]}});
  ASSERT_TRUE(part.ok);
  EXPECT_FALSE(part.bytes().empty());
  // The peer's bodies count upwards from 0, so the second byte is 1; this shows that the first
  // part starts at the beginning of the body.
  EXPECT_EQ(static_cast<unsigned char>(part.bytes()[1]), 1);
  // Nobody reads on: the transfer waits instead of reading 16 MiB ahead.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto stats = exchange({{"url", peer.url("/stats")}});
  // 12u << 20 is 12 MiB. A transfer that kept reading with nobody taking the parts could pass that
  // mark on its way to 16 MiB.
  EXPECT_LT(Json::parse(stats.body)["streamWritten"].get<std::uint64_t>(), 12u << 20);
  ASSERT_TRUE(call("fetch_cancel_body", {{"rid", head.value["rid"]}}).ok);
  EXPECT_FALSE(call("fetch_read_body", {{"rid", head.value["rid"]}}).ok) << "the body is gone";
  bool ended = false;
  // Closing is seen by the server with a delay, so the state is polled: at most 600 rounds with
  // 100 ms of sleep each, about a minute, ending at the first sign.
  for (int i = 0; i < 600 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = Json::parse(exchange({{"url", peer.url("/stats")}}).body)["streamEnded"].get<bool>();
  }
  EXPECT_TRUE(ended) << "the server saw the connection close";
}

// With inlineBodyBytes the send answers once the body has ended and carries it whole, so a small
// answer takes one call; a body past the limit, past its cap or without end is answered at the
// moment it shows so and read as without the setting.
TEST_F(HttpPluginTest, ASmallBodyComesWholeWithTheSend) {
  // The rows around 1024 fix the limit as inclusive: 1024 bytes come inline, 1025 are read in
  // parts. Asking for 1 << 30 still does not inline 300000 bytes, so the plugin holds the setting
  // to a lower ceiling of its own. With a cap of 1000, a body of 2000 bytes fails although it
  // would fit the inline size of 4096.
  struct Case {
    Json config;
    bool inlined;
    std::string body;  // what the exchange gives (inline or read); its size for the /bytes/ cases
    std::string error;
  } cases[] = {
      {{{"url", peer.url("/status/200")}, {"inlineBodyBytes", 1024}}, true, "status 200", ""},
      {{{"url", peer.url("/status/500")}, {"inlineBodyBytes", 1024}}, true, "status 500", ""},
      {{{"url", peer.url("/status/204")}, {"inlineBodyBytes", 1024}}, true, "", ""},
      {{{"method", "HEAD"}, {"url", peer.url("/bytes/100")}, {"inlineBodyBytes", 1024}}, true, "", ""},
      {{{"url", peer.url("/bytes/1024")}, {"inlineBodyBytes", 1024}}, true, std::string(1024, '.'), ""},
      {{{"url", peer.url("/bytes/1025")}, {"inlineBodyBytes", 1024}}, false, std::string(1025, '.'), ""},
      {{{"url", peer.url("/bytes/300000")}, {"inlineBodyBytes", 1 << 30}}, false, std::string(300000, '.'), ""},
      {{{"url", peer.url("/bytes/2000")}, {"inlineBodyBytes", 4096}, {"maxBodyBytes", 1000}},
       false,
       "",
       shell::bodyTooLargeText(peer.url("/bytes/2000"), 1000)},
      {{{"url", peer.url("/bytes/2000")}}, false, std::string(2000, '.'), ""},
  };
  // Each row runs twice, as separate fetch and fetch_send calls and as one call with sendNow, and
  // both must give the same result. The row is copied because the setting is added to its config.
  for (const auto& each : cases)
    for (bool sendNow : {false, true}) {
      auto c = each;
      if (sendNow) c.config["sendNow"] = true;
      const auto label = c.config.dump();
      auto e = exchange(c.config);
      EXPECT_EQ(e.inlined, c.inlined) << label;
      EXPECT_EQ(e.ok, c.error.empty()) << label << ": " << e.error;
      EXPECT_EQ(e.error, c.error) << label;
      if (!c.error.empty()) continue;
      EXPECT_EQ(e.body.size(), c.body.size()) << label;
      if (c.config["url"].get<std::string>().find("/bytes/") == std::string::npos) {
        EXPECT_EQ(e.body, c.body) << label;
      } else {
        // Byte i of a /bytes/ body is i % 251, so byte 250 is 250 and byte 251 is 0 again. Lost,
        // repeated or swapped parts would break the pattern even when the length is right. The
        // loop stops at the first wrong byte to report it once.
        for (std::size_t i = 0; i < e.body.size(); ++i)
          if (static_cast<unsigned char>(e.body[i]) != i % 251) {
            ADD_FAILURE() << label << ": byte " << i;
            break;
          }
      }
    }

  auto echo =
      exchange({{"method", "POST"}, {"url", peer.url("/echo")}, {"data", "<envelope/>"}, {"inlineBodyBytes", 65536}});
  ASSERT_TRUE(echo.ok) << echo.error;
  EXPECT_TRUE(echo.inlined);
  EXPECT_EQ(Json::parse(echo.body)["body"], "<envelope/>");

  // sent at once, a failed connection fails the one call with the phrase the interface maps
  auto refused = exchange({{"url", "http://127.0.0.1:" + std::to_string(closedPort()) + "/"},
                           {"sendNow", true},
                           {"inlineBodyBytes", 1024}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(lower(refused.error).find("connection refused"), std::string::npos) << refused.error;

  // a body without end is read in parts while it arrives
  auto rid = call("fetch", {{"clientConfig", {{"url", peer.url("/stream")}, {"inlineBodyBytes", 65536}}}});
  auto head = call("fetch_send", {{"rid", rid.value}});
  ASSERT_TRUE(head.ok) << head.text();
  // The stream outgrows the 65536 bytes allowed inline, so the send must answer with a head and no
  // body key instead of waiting for an end.
  EXPECT_FALSE(head.value.contains("body"));
  auto part = call("fetch_read_body", {{"rid", head.value["rid"]}});
  ASSERT_TRUE(part.ok);
  EXPECT_FALSE(part.bytes().empty());
  // The body is given up explicitly, since the test has read only one part of it.
  ASSERT_TRUE(call("fetch_cancel_body", {{"rid", head.value["rid"]}}).ok);
}

// A follow-up (`then`) goes out from the first answer's end without a round trip to the caller,
// only when that answer is 2xx and came whole; the one answer carries both.
TEST_F(HttpPluginTest, AFollowUpGoesOutOnlyAfterAWholeGoodFirstAnswer) {
  auto decoded = [](const Json& answer) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(answer["body"].get<std::string>().c_str(), &size);
    std::string out(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    return out;
  };
  // Used as the follow-up's address where none may be sent. Had it gone out, the closed port would
  // have produced a thenError, so an answer with neither then nor thenError proves that it stayed
  // unsent.
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  const Json play = {{"method", "POST"},
                     {"url", peer.url("/echo")},
                     {"headers", {{"SOAPAction", "\"urn:x#Play\""}}},
                     {"data", "<play/>"}};
  // Each row pairs a first answer with a follow-up. In the last row the first body, "status 200",
  // is 10 bytes and fits, while the follow-up's 2000 bytes exceed both the cap of 1000 and the
  // inline size of 1024, so the follow-up alone fails.
  struct Case {
    std::string first;  // path on the peer
    long status;
    Json then;
    std::uint64_t cap;
    bool sent;              // the answer tells of the follow-up
    std::string thenError;  // a phrase of its failure, or empty
  } cases[] = {
      {"/echo", 200, play, 65536, true, ""},
      {"/status/204", 204, play, 65536, true, ""},
      {"/status/500", 500, {{"url", refused}}, 65536, false, ""},
      {"/status/302", 302, {{"url", refused}}, 65536, false, ""},
      {"/bytes/2000", 200, {{"url", refused}}, 65536, false, ""},  // outgrows the inline size: answered at the head
      {"/echo", 200, {{"url", refused}}, 65536, true, "connection refused"},
      {"/status/200", 200, {{"url", peer.url("/bytes/2000")}}, 1000, true, "larger than"},
  };
  for (const auto& c : cases) {
    const std::string label = c.first + " then " + c.then.dump();
    // With maxRedirections 0 the 302 row stays a 302 answer, which is not 2xx and so must hold
    // back the follow-up.
    auto answer = call("fetch", {{"clientConfig",
                                  {{"method", "POST"},
                                   {"url", peer.url(c.first)},
                                   {"data", "<set/>"},
                                   {"maxRedirections", 0},
                                   {"maxBodyBytes", c.cap},
                                   {"inlineBodyBytes", 1024},
                                   {"sendNow", true},
                                   {"then", c.then}}}});
    // The call succeeds even when the follow-up fails: the first request has been carried out, and
    // its answer must reach the caller with the second failure beside it as thenError.
    ASSERT_TRUE(answer.ok) << label << ": " << answer.text();
    const Json& first = answer.value;
    EXPECT_EQ(first["status"], c.status) << label;
    if (c.first == "/echo") EXPECT_EQ(Json::parse(decoded(first))["body"], "<set/>") << label;
    EXPECT_EQ(first.contains("then") || first.contains("thenError"), c.sent) << label << ": " << first.dump();
    if (!c.sent) {
      // Only the /bytes/ row leaves a body behind. Its answer came at the head, so the rid is live
      // and is cancelled here; the other unsent rows arrived whole.
      if (c.first.rfind("/bytes/", 0) == 0) {
        EXPECT_FALSE(first.contains("body")) << label;
        EXPECT_TRUE(call("fetch_cancel_body", {{"rid", first["rid"]}}).ok) << label;
      }
      continue;
    }
    if (!c.thenError.empty()) {
      ASSERT_TRUE(first.contains("thenError")) << label << ": " << first.dump();
      EXPECT_NE(lower(first["thenError"].get<std::string>()).find(c.thenError), std::string::npos)
          << label << ": " << first["thenError"];
      continue;
    }
    ASSERT_TRUE(first.contains("then")) << label << ": " << first.dump();
    const Json& then = first["then"];
    EXPECT_EQ(then["status"], 200) << label;
    // The follow-up's body is inline as well, so its rid is 0 and there is nothing to read or
    // cancel.
    EXPECT_EQ(then["rid"], 0) << label;
    auto echo = Json::parse(decoded(then));
    EXPECT_EQ(echo["method"], "POST") << label;
    EXPECT_EQ(echo["body"], "<play/>") << label;
    EXPECT_EQ(echo["headers"]["soapaction"], "\"urn:x#Play\"") << label;
  }

  // the follow-up's address is checked as the first's, before anything is sent
  for (const char* url : {"ftp://127.0.0.1/", "https://denied.example.com/x"}) {
    auto refusedAtOnce =
        call("fetch", {{"clientConfig", {{"url", peer.url("/echo")}, {"sendNow", true}, {"then", {{"url", url}}}}}});
    EXPECT_FALSE(refusedAtOnce.ok) << url;
  }
  // A then that is not an object is refused by fetch even without sendNow, so the mistake shows
  // before any send.
  auto oddThen = call("fetch", {{"clientConfig", {{"url", peer.url("/echo")}, {"then", "Play"}}}});
  EXPECT_FALSE(oddThen.ok);
  EXPECT_NE(oddThen.text().find("invalid args"), std::string::npos) << oddThen.text();
}

TEST_F(HttpPluginTest, CancelEndsAWaitingSendOrRead) {
  // A request cancelled before it is sent keeps its rid usable for one purpose: the later send
  // answers "Request cancelled" instead of going out.
  auto early = call("fetch", {{"clientConfig", {{"url", peer.url("/echo")}}}});
  ASSERT_TRUE(call("fetch_cancel", {{"rid", early.value}}).ok);
  EXPECT_EQ(call("fetch_send", {{"rid", early.value}}).text(), "Request cancelled");

  SilentAddress silent;
  // The connect timeout of 30000 lies far beyond the 200 ms after which the other thread cancels,
  // so the send ends by the cancel and not by a timeout. The exact text checked below tells the
  // two apart.
  auto pending =
      call("fetch", {{"clientConfig", {{"url", "http://" + silent.address() + "/"}, {"connectTimeout", 30000}}}});
  // fetch_send holds this thread until it has an answer, so the cancel has to come from another
  // one. The thread is joined before the results are checked, because it uses pending and the
  // fixture by reference.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    call("fetch_cancel", {{"rid", pending.value}});
  });
  auto sent = call("fetch_send", {{"rid", pending.value}});
  canceller.join();
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.text(), "Request cancelled");

  auto slow = call("fetch", {{"clientConfig", {{"url", peer.url("/slow/200000")}}}});
  auto head = call("fetch_send", {{"rid", slow.value}});
  ASSERT_TRUE(head.ok);
  // This is the rid of the body, handed out with the head; fetch_cancel accepts it just as it
  // accepts the rid from fetch.
  auto bodyRid = head.value["rid"];
  // One part is read before the canceller starts, so the cancel meets a body already under way.
  call("fetch_read_body", {{"rid", bodyRid}});
  std::thread bodyCanceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    call("fetch_cancel", {{"rid", bodyRid}});
  });
  Answer last;
  // Reads until a part fails or comes back empty. An empty part would mean that the body ended
  // before the cancel, and the check on last.ok would then fail.
  do last = call("fetch_read_body", {{"rid", bodyRid}});
  while (last.ok && !last.bytes().empty());
  bodyCanceller.join();
  EXPECT_FALSE(last.ok);
  EXPECT_EQ(last.text(), "Request cancelled");
}

TEST_F(HttpPluginTest, ABodyPastItsCapIsStoppedThereEvenWhenCompressed) {
  // The cap is inclusive: 300000 bytes pass a cap of 300000 and 300001 do not. In the rows that
  // are taken the body is exactly as long as the cap, which is why the size can be compared with
  // cap below.
  struct Case {
    std::string path;
    std::uint64_t cap;
    bool taken;
  } cases[] = {
      {"/bytes/300000", 300000, true},
      {"/bytes/300001", 300000, false},
      {"/gzip/1000000", 1000000, true},
      // about 200 KiB on the wire, 200 MiB once inflated: counted on the inflated bytes
      {"/gzip/209715200", 1 << 20, false},
      {"/stream", 2 << 20, false},
  };
  for (const auto& c : cases) {
    auto e = exchange({{"url", peer.url(c.path)}, {"maxBodyBytes", c.cap}});
    EXPECT_EQ(e.ok, c.taken) << c.path << ": " << e.error;
    if (c.taken) {
      EXPECT_EQ(e.body.size(), c.cap) << c.path;
    } else {
      EXPECT_EQ(e.error, shell::bodyTooLargeText(peer.url(c.path), c.cap)) << c.path;
      EXPECT_LE(e.body.size(), c.cap) << c.path;
    }
  }
}

// A service on a public address may redirect only to public addresses; a local one anywhere.
// Runs on a thread of its own inside a network namespace of its own, whose loopback carries a
// public and a private address besides 127.0.0.1.
TEST(HttpPluginRedirects, APublicServiceCannotSendARequestToThisComputerOrTheLan) {
  // unshare moves only the calling thread into the new namespace, so the rest of the test process
  // keeps its network. It needs the privilege to create namespaces; without it the first ASSERT
  // fails, leaves this lambda and the test ends.
  std::thread([] {
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    // A new network namespace starts with its loopback down. The addresses have to exist before
    // the peers below are created on them.
    ASSERT_EQ(run("ip link set lo up && ip addr add 203.0.113.7/32 dev lo && ip addr add 192.168.77.7/32 dev lo"), 0);
    HttpPeer internet("203.0.113.7"), lan("192.168.77.7"), loopback;
    TestShell t;
    shell::ScopeLists scope;
    scope.allow.push_back({{"url", "*://*:*"}});
    shell::CallScopes scopes;
    scopes.command.push_back(&scope);
    // The plugin is created here because sockets and new threads take the namespace of the thread
    // that creates them. One made outside would not reach these peers.
    shell::HttpPlugin plugin{std::make_shared<shell::ResourceTable>()};
    // Gives {true, final address} for a 200. On a refused call the second value is the error text,
    // which the checks below search for the reason.
    auto fetch = [&](const std::string& url) -> std::pair<bool, std::string> {
      auto rid = t.call(plugin, "fetch", {{"clientConfig", {{"url", url}}}}, scopes);
      if (!rid.ok) return {false, rid.text()};
      auto head = t.call(plugin, "fetch_send", {{"rid", rid.value}}, scopes);
      if (!head.ok) return {false, head.text()};
      return {head.value["status"] == 200, head.value["url"].get<std::string>()};
    };
    // from redirects to to. The localhost row reuses the loopback peer's port, cut out after the
    // last colon of its address, so a target given by name must be refused like the literal
    // 127.0.0.1.
    struct Case {
      std::string from, to;
      bool followed;
    } cases[] = {
        {internet.url(""), loopback.url("/echo"), false},
        {internet.url(""), lan.url("/echo"), false},
        {internet.url(""), "http://localhost:" + loopback.url("").substr(loopback.url("").rfind(':') + 1) + "/echo",
         false},
        {internet.url(""), internet.url("/echo"), true},
        {lan.url(""), loopback.url("/echo"), true},
        {loopback.url(""), lan.url("/echo"), true},
        {loopback.url(""), "https://127.0.0.1:1/echo", false},  // another scheme
    };
    for (const auto& c : cases) {
      auto [followed, text] = fetch(c.from + "/redirect-to?" + c.to);
      EXPECT_EQ(followed, c.followed) << c.from << " -> " << c.to << ": " << text;
      if (c.followed) EXPECT_EQ(text, c.to);
      // The https row is refused for its change of scheme, starting from a local service, so the
      // phrase about non-public addresses is expected only for http targets.
      if (!c.followed && c.to.starts_with("http:"))
        EXPECT_NE(text.find("redirect to a non-public address refused"), std::string::npos) << text;
      // the player's blocking client keeps the same rule
      curl::Easy easy;
      easy.url(c.from + "/redirect-to?" + c.to).followRedirects(true);
      std::string failure;
      try {
        easy.perform();
      } catch (const curl::CurlError& e) {
        failure = e.what();
      }
      // perform reports a refusal by throwing, which leaves its text in failure. The response code
      // is looked at only when nothing was thrown, and both conditions must hold for the redirect
      // to count as followed.
      EXPECT_EQ(failure.empty() && easy.responseCode() == 200, c.followed)
          << c.from << " -> " << c.to << ": " << failure;
    }
  }).join();
}

}  // namespace
}  // namespace korvel::test

namespace korvel::test {
namespace {

// Reads the kernel's count for this process. "Threads:" is 8 characters long and std::stoi skips
// the whitespace after it, so a line "Threads:\t12" gives 12. Without such a line the result is
// -1.
int threadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// libcurl is loaded on first use: a library that cannot be loaded, or that lacks a function, is
// refused with the loader's reason; the installed one loads whole, once.
TEST(CurlLibraryLoad, AMissingLibraryIsUnavailableAndTheInstalledOneResolvesEveryFunction) {
  // The first name does not exist, so loading fails; the second loads but has none of libcurl's
  // functions, so looking them up fails. Both must end in the same exception, naming the library.
  for (const char* soname : {"libkorvel-no-such-curl.so.4", "libc.so.6"}) {
    try {
      curl::loadCurlLibrary(soname);
      ADD_FAILURE() << soname << " loaded";
    } catch (const curl::CurlUnavailable& e) {
      std::string text = e.what();
      EXPECT_EQ(text.rfind("HTTP support is unavailable: ", 0), 0u) << text;
      EXPECT_NE(text.find(soname), std::string::npos) << text;
    }
  }
  const curl::CurlLibrary& lib = curl::curlLibrary();
  EXPECT_EQ(std::string(curl::curlLibrarySoname()).rfind("libcurl.so", 0), 0u) << curl::curlLibrarySoname();
  EXPECT_NE(lib.curl_easy_init, nullptr);
  EXPECT_NE(lib.curl_multi_strerror, nullptr);
  // Equal addresses show that a later call returns the same table instead of loading again.
  EXPECT_EQ(&curl::curlLibrary(), &lib);
}

// The HTTP plugins make their Multi at set-up: it starts no worker until a transfer comes, and one
// never used ends without one; resuming or cancelling before any transfer does nothing.
TEST(CurlMulti, StartsItsWorkerWithItsFirstTransfer) {
  // The baseline is taken before any Multi exists. The comparisons below are exact, so another
  // thread starting or ending in between would upset them.
  const int before = threadCount();
  {
    curl::Multi idle;
    EXPECT_EQ(threadCount(), before);
    // No transfer has been started, so the id 1 belongs to none; neither call may fail or start
    // the worker.
    idle.resume(1);
    idle.cancel(1);
  }
  curl::Multi multi;
  std::promise<std::string> ended;
  curl::Multi::Handlers handlers;
  // done receives null on success and the failure otherwise; its text is copied into the promise
  // at once. It must run only once, since a second set_value on the same promise throws.
  handlers.done = [&](const curl::Failure* failure) { ended.set_value(failure ? failure->text : ""); };
  // a closed port on loopback: refused at once, without leaving the machine
  curl::Request request;
  // The address is literal, so no name lookup is needed that could add a thread to the count
  // below.
  request.url = "http://127.0.0.1:1/";
  multi.start(std::move(request), std::move(handlers));
  // The transfer may already have ended when this runs, so the worker has to outlive it for the
  // count to hold.
  EXPECT_EQ(threadCount(), before + 1);
  // get blocks until done has run; a text that is not empty means that the refusal was reported.
  EXPECT_FALSE(ended.get_future().get().empty());
}

}  // namespace
}  // namespace korvel::test
