#include "net/HttpServer.hxx"
#include "shell/Runtime.hxx"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace korvel::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

struct Reply {
  unsigned status = 0;
  http::fields headers;
  std::string body;
};

// A blocking client on one connection; `head` tells the parser that no body follows.
class Client {
 public:
  explicit Client(unsigned short port) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // A server that never answers nor closes fails the test instead of hanging it.
    timeval tv{60, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void send(const std::string& raw) { asio::write(socket_, asio::buffer(raw)); }
  Reply exchange(const std::string& raw, bool head = false) {
    asio::write(socket_, asio::buffer(raw));
    return read(head);
  }
  Reply read(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.skip(head);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    http::read(socket_, buffer_, parser);
    auto message = parser.release();
    return {message.result_int(), message.base(), message.body()};
  }
  // True when the server closed the connection (after reading any bytes it still sends).
  bool closedByPeer() {
    boost::system::error_code ec;
    char byte;
    while (socket_.read_some(asio::buffer(&byte, 1), ec) > 0) {
    }
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

  tcp::socket& socketForTest() { return socket_; }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

std::string get(const std::string& method, const std::string& target, const std::string& extra = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n";
}

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto router = std::make_shared<Router>();
    router->add(http::verb::get, "/echo/:name", [](HttpRequest& req, HttpResponder& res) -> Awaitable {
      co_await res.sendText(http::status::ok, req.param("name") + "|" + req.queryParameter("code").value_or("-"));
    });
    router->add(http::verb::get, "/stream", [](HttpRequest&, HttpResponder& res) -> Awaitable {
      http::response_header<> header;
      header.result(http::status::partial_content);
      header.set(http::field::content_type, "audio/flac");
      header.set(http::field::content_length, "10");
      co_await res.beginBody(std::move(header));
      co_await res.writeBody(asio::buffer("01234", 5));
      co_await res.writeBody(asio::buffer("56789", 5));
      co_await res.endBody();
    });
    router->add(http::verb::get, "/chunked", [](HttpRequest&, HttpResponder& res) -> Awaitable {
      http::response_header<> header;
      header.result(http::status::ok);
      co_await res.beginBody(std::move(header));
      for (int i = 0; i < 3; ++i) co_await res.writeBody(asio::buffer("abc", 3));
      co_await res.endBody();
    });
    router->add(http::verb::get, "/short", [](HttpRequest&, HttpResponder& res) -> Awaitable {
      http::response_header<> header;
      header.result(http::status::ok);
      header.set(http::field::content_length, "10");
      co_await res.beginBody(std::move(header));
      co_await res.writeBody(asio::buffer("01234", 5));
      co_await res.endBody();
    });
    router->add(http::verb::put, "/body", [](HttpRequest& req, HttpResponder& res) -> Awaitable {
      std::string body;
      bool tooLarge = false;
      try {
        body = co_await req.readBody(16);
      } catch (const BodyTooLarge&) {
        tooLarge = true;
      }
      if (tooLarge)
        co_await res.sendText(http::status::payload_too_large, "too large");
      else
        co_await res.sendText(http::status::ok, body);
    });
    router->add(http::verb::put, "/ignore", [](HttpRequest&, HttpResponder& res) -> Awaitable {
      co_await res.sendText(http::status::unsupported_media_type, "no");
    });
    router->add(http::verb::get, "/throws", [](HttpRequest&, HttpResponder&) -> Awaitable {
      throw std::runtime_error("handler failed");
      co_return;
    });
    server_ = HttpServer::bind(runtime_.io(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), router,
                               ListenOptions{.reuseAddress = true});
    server_->start();
    port_ = server_->localEndpoint().port();
  }
  void TearDown() override { server_->stop(); }

  shell::Runtime runtime_{2, 1};
  std::shared_ptr<HttpServer> server_;
  unsigned short port_ = 0;
};

TEST_F(HttpServerTest, AnswersRoutesAndRouterStatuses) {
  struct Case {
    std::string request;
    bool head;
    unsigned status;
    std::string body;
    std::string contentLength;
  };
  const Case cases[] = {
      {get("GET", "/echo/a%20b?x=1&code=0%34+2"), false, 200, "a b|04 2", "8"},
      {get("HEAD", "/echo/abc"), true, 200, "", "5"},
      {get("GET", "/echo/%FF"), false, 400, "Invalid URL: a path parameter is not valid UTF-8", ""},
      {get("GET", "/nothing"), false, 404, "", "0"},
      {get("POST", "/echo/x"), false, 405, "", "0"},
      {get("GET", "/stream"), false, 206, "0123456789", "10"},
      {get("HEAD", "/stream"), true, 206, "", "10"},
      {get("GET", "/chunked"), false, 200, "abcabcabc", ""},
      {get("GET", "/throws"), false, 500, "", "0"},
      {get("GET", "http://t/echo/abs"), false, 200, "abs|-", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    Client client(port_);
    const auto reply = client.exchange(c.request, c.head);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    if (!c.contentLength.empty()) {
      EXPECT_EQ(reply.headers[http::field::content_length], c.contentLength);
    }
    EXPECT_EQ(reply.headers.count(http::field::access_control_allow_origin), 0u);
  }
}

TEST_F(HttpServerTest, KeepsConnectionsAliveAndReadsBodies) {
  Client client(port_);
  EXPECT_EQ(client.exchange(get("GET", "/echo/one")).body, "one|-");
  EXPECT_EQ(client.exchange("PUT /body HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello").body, "hello");
  const auto chunked = client.exchange(
      "PUT /body HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.body, "abcde");
  EXPECT_EQ(client.exchange(get("HEAD", "/stream"), true).status, 206u);
  EXPECT_EQ(client.exchange(get("GET", "/echo/two")).body, "two|-");
}

TEST_F(HttpServerTest, BodyLimitsAndUnreadBodies) {
  {
    Client client(port_);  // announced length over the limit: refused before reading
    EXPECT_EQ(client.exchange("PUT /body HTTP/1.1\r\nHost: t\r\nContent-Length: 17\r\n\r\n").status, 413u);
    EXPECT_TRUE(client.closedByPeer());
  }
  {
    Client client(port_);  // a chunked body that grows past the limit
    const auto reply = client.exchange(
        "PUT /body HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: "
        "chunked\r\n\r\n10\r\n0123456789abcdef\r\n1\r\nx\r\n0\r\n\r\n");
    EXPECT_EQ(reply.status, 413u);
  }
  {
    Client client(port_);  // a peer that waits for "100 Continue" gets it before the body
    const auto reply =
        client.exchange("PUT /body HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    EXPECT_EQ(reply.status, 100u);
    EXPECT_EQ(client.exchange("ok").body, "ok");
  }
  {
    Client client(port_);  // the handler never reads the body: answer, then the connection ends
    EXPECT_EQ(client.exchange("PUT /ignore HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc").status, 415u);
    EXPECT_TRUE(client.closedByPeer());
  }
}

TEST_F(HttpServerTest, AnswerThatBreaksOffEndsTheConnection) {
  Client client(port_);
  EXPECT_THROW(client.exchange(get("GET", "/short")), boost::system::system_error);
}

TEST_F(HttpServerTest, StopFreesThePortAndSparesOpenConnections) {
  Client open(port_);
  EXPECT_EQ(open.exchange(get("GET", "/echo/before")).status, 200u);
  server_->stop();
  EXPECT_FALSE(server_->listening());
  asio::io_context io;
  tcp::socket probe(io);
  boost::system::error_code ec;
  probe.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
  EXPECT_EQ(ec, asio::error::connection_refused);
  EXPECT_EQ(open.exchange(get("GET", "/echo/after")).body, "after|-");

  // The port can be bound again at once (Linux needs address reuse on both listeners for that
  // while a connection of the old one is still open on the port).
  auto again = HttpServer::bind(runtime_.io(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_),
                                std::make_shared<Router>(), ListenOptions{.reuseAddress = true});
  again->stop();
}

// The bounds that keep idle or greedy peers from holding the server; short time-outs here, so the
// test waits for the server to act, never on a clock of its own.
TEST(HttpServerLimits, SlowHeadersIdlePeersAndUnwantedPeersAreCutOff) {
  shell::Runtime runtime{2, 1};
  auto router = std::make_shared<Router>();
  router->add(http::verb::get, "/hi",
              [](HttpRequest&, HttpResponder& res) -> Awaitable { co_await res.sendText(http::status::ok, "hi"); });
  ConnectionLimits limits;
  limits.headerTimeout = std::chrono::milliseconds(300);
  limits.ioTimeout = std::chrono::milliseconds(300);
  limits.perLoopbackPeer = 2;
  auto server =
      HttpServer::bind(runtime.io(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), router, {}, limits);
  server->start();
  const auto port = server->localEndpoint().port();

  Client slow(port);
  slow.send("GET /hi HTTP/1.1\r\nHost: t\r\n");  // the header never ends
  EXPECT_TRUE(slow.closedByPeer());
  Client idle(port);  // keep-alive, then nothing more
  EXPECT_EQ(idle.exchange(get("GET", "/hi")).body, "hi");
  EXPECT_TRUE(idle.closedByPeer());

  {
    Client first(port), second(port);
    first.send("G");
    second.send("G");
    Client third(port);  // beyond this peer's share: closed unanswered
    third.send(get("GET", "/hi"));
    EXPECT_TRUE(third.closedByPeer());
  }
  // Places are given back when connections end (the two above time out or close).
  bool served = false;
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    Client again(port);
    boost::system::error_code ec;
    asio::write(again.socketForTest(), asio::buffer(get("GET", "/hi")), ec);
    try {
      served = !ec && again.read().body == "hi";
    } catch (const std::exception&) {
      ::usleep(100000);
    }
  }
  EXPECT_TRUE(served);
  server->stop();

  auto closed = HttpServer::bind(runtime.io(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), router, {}, {},
                                 [](const asio::ip::address&) { return false; });
  closed->start();
  Client refused(closed->localEndpoint().port());
  refused.send(get("GET", "/hi"));
  EXPECT_TRUE(refused.closedByPeer());
  closed->stop();
}

// Eight LAN addresses each holding their cap once filled the whole total and locked every other
// peer out; now the last places go only to peers below their fair share, and loopback and the
// peers counted apart have places of their own.
TEST(ConnectionBookLimits, AFewAddressesAtTheirCapsCannotLockOthersOut) {
  const auto address = [](int host) { return asio::ip::make_address("192.168.1." + std::to_string(host)); };
  const auto renderer = address(200);
  ConnectionLimits limits;  // the defaults every server uses
  limits.reserved = [&](const asio::ip::address& peer) { return peer == renderer; };
  auto book = std::make_shared<ConnectionBook>(limits);
  std::vector<std::unique_ptr<ConnectionBook::Ticket>> held;
  // the attack: eight addresses open connections until refused, again and again
  for (int round = 0; round < 3; ++round)
    for (int host = 1; host <= 8; ++host)
      while (auto ticket = book->admit(address(host))) held.push_back(std::move(ticket));
  EXPECT_LT(held.size(), limits.total);
  // other peers still get in, each up to its fair share
  int served = 0;
  for (int host = 100; host < 110; ++host) {
    std::vector<std::unique_ptr<ConnectionBook::Ticket>> own;
    while (auto ticket = book->admit(address(host))) own.push_back(std::move(ticket));
    if (!own.empty()) ++served;
    EXPECT_LE(own.size(), limits.fairShare) << host;
    for (auto& t : own) held.push_back(std::move(t));
  }
  EXPECT_GE(served, 8) << "peers served beside the attack";
  EXPECT_LE(held.size(), limits.total);
  // loopback and the renderer are counted apart: they get their places whatever the rest holds
  std::vector<std::unique_ptr<ConnectionBook::Ticket>> apart;
  for (int i = 0; i < 8; ++i) {
    apart.push_back(book->admit(asio::ip::make_address("127.0.0.1")));
    apart.push_back(book->admit(renderer));
  }
  for (const auto& ticket : apart) EXPECT_TRUE(ticket);
  // places come back when connections close
  held.clear();
  apart.clear();
  EXPECT_EQ(book->open(), 0u);
  std::size_t again = 0;
  while (auto ticket = book->admit(address(1))) held.push_back(std::move(ticket)), ++again;
  EXPECT_EQ(again, limits.perPeer);
}

TEST(ListenSocket, BindFailureCarriesTheSystemText) {
  shell::Runtime runtime(1, 1);
  // Address reuse on both sides still refuses a second listener on the same port.
  const ListenOptions reuse{.reuseAddress = true};
  auto first = HttpServer::bind(runtime.io(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0),
                                std::make_shared<Router>(), reuse);
  const auto port = first->localEndpoint().port();
  try {
    HttpServer::bind(runtime.io(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), std::make_shared<Router>(),
                     reuse);
    FAIL() << "second bind succeeded";
  } catch (const BindError& e) {
    EXPECT_STREQ(e.what(), "Address already in use");
    EXPECT_EQ(bindFailureText(e.address(), e.what()),
              "Failed to bind socket to 127.0.0.1:" + std::to_string(port) + ": Address already in use");
  }
  first->stop();
  EXPECT_NO_THROW(numericEndpoint("0.0.0.0", "8099"));
  for (const char* port : {"abc", "70000", " 8099", ""}) {
    SCOPED_TRACE(port);
    EXPECT_THROW(numericEndpoint("0.0.0.0", port), BindError);
  }
}

}  // namespace
}  // namespace korvel::net
