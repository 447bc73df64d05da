// Streaming throughput of the shared HTTP server (a body written in 64 KiB blocks, as the SMB
// proxy writes files) against a plain Asio socket that writes the same bytes after a fixed
// header, both over loopback in this process. Prints both rates and their ratio.
#include "net/HttpServer.hxx"
#include "shell/Runtime.hxx"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace korvel;

constexpr std::size_t kBlock = 65536;
constexpr std::size_t kBodySize = 512u * 1024 * 1024;
const std::vector<char> kBlockData(kBlock, 'k');

// The reference: read the request head, write a fixed header, then the body block by block.
asio::awaitable<void> rawSession(tcp::socket socket) {
  std::string head;
  co_await asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", asio::use_awaitable);
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n";
  co_await asio::async_write(socket, asio::buffer(header), asio::use_awaitable);
  for (std::size_t sent = 0; sent < kBodySize; sent += kBlock)
    co_await asio::async_write(socket, asio::buffer(kBlockData), asio::use_awaitable);
}

asio::awaitable<void> rawServer(tcp::acceptor& acceptor) {
  for (;;) {
    auto socket = co_await acceptor.async_accept(asio::use_awaitable);
    asio::co_spawn(acceptor.get_executor(), rawSession(std::move(socket)), asio::detached);
  }
}

// Seconds for one GET of the whole body from a fresh connection.
double fetch(unsigned short port) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  const auto start = std::chrono::steady_clock::now();
  const std::string request = "GET /stream HTTP/1.1\r\nHost: b\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  std::string head;
  const auto headLength = asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n");
  std::size_t body = head.size() - headLength;
  std::vector<char> sink(1 << 20);
  while (body < kBodySize) body += socket.read_some(asio::buffer(sink, std::min(sink.size(), kBodySize - body)));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best(unsigned short port) {
  double fastest = 1e9;
  for (int run = 0; run < 3; ++run) fastest = std::min(fastest, fetch(port));
  return fastest;
}

int main() {
  shell::Runtime runtime(2, 1);
  auto router = std::make_shared<net::Router>();
  router->add(net::http::verb::get, "/stream", [](net::HttpRequest&, net::HttpResponder& res) -> net::Awaitable {
    net::http::response_header<> header;
    header.result(net::http::status::ok);
    header.set(net::http::field::content_length, std::to_string(kBodySize));
    co_await res.beginBody(std::move(header));
    for (std::size_t sent = 0; sent < kBodySize; sent += kBlock) co_await res.writeBody(asio::buffer(kBlockData));
    co_await res.endBody();
  });
  auto server = net::HttpServer::bind(runtime.io(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), router);
  server->start();

  tcp::acceptor raw(runtime.io(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::co_spawn(runtime.io(), rawServer(raw), asio::detached);

  const double mib = kBodySize / (1024.0 * 1024.0);
  const double korvel = mib / best(server->localEndpoint().port());
  const double reference = mib / best(raw.local_endpoint().port());
  std::printf("HTTP stream, 64 KiB blocks over loopback: korvel %.0f MiB/s, plain Asio %.0f MiB/s, ratio %.2f\n",
              korvel, reference, korvel / reference);
  server->stop();
  raw.close();
  runtime.shutdown();
}
