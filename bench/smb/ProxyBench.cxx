// The SMB proxy against smbclient, same 50 MB file, same loopback Samba server, same run:
// throughput of a whole download (`curl` through the proxy against `smbclient -c 'get'`; goal at
// least 0.8 of smbclient's), and the latency of a 1-byte range request (median of 100 on one
// keep-alive connection). Runs in a network namespace of its own, which gives the proxy the
// home-network address it announces.
#include "bench/fs_scan/BenchTree.hxx"
#include "commands/smb_scan/Register.hxx"
#include "fs_scan/RunCommand.hxx"
#include "smb_scan/NetworkNamespaces.hxx"
#include "smb_scan/SambaServer.hxx"
#include "smb_scan/SmbFixture.hxx"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdio>
#include <unistd.h>

namespace http = boost::beast::http;

int main() {
  namespace fs = std::filesystem;
  using namespace korvel;
  testing::enterTestNetwork();
  fs::path scratch = fs::temp_directory_path() / ("korvel-bench-proxy-" + std::to_string(::getpid()));
  fs::create_directories(scratch / "files");
  const std::size_t size = 50u << 20;
  testing::writePatternFile(scratch / "files/big.flac", size);
  testing::shell("chmod -R a+rX '" + scratch.string() + "'");
  int status = 0;
  {
    testing::SambaServer server(scratch / "server", {{"files", scratch / "files", {"guest ok = yes"}}},
                                {"map to guest = bad user"});
    server.start();

    shell::Runtime runtime(4, 8);
    shell::CommandTable table;
    smb_scan::registerSmbCommands(table, smb_scan::SmbState::create());
    const std::uint16_t port = testing::freeLoopbackPort();
    ::setenv("SMB_PROXY_PORT", std::to_string(port).c_str(), 1);
    auto started = testing::runCommand(table, runtime, "start_smb_proxy", shell::Json::object());
    testing::runCommand(table, runtime, "register_smb_credentials",
                        {{"libraryId", "L"},
                         {"host", "127.0.0.1"},
                         {"port", server.port()},
                         {"share", "files"},
                         {"username", ""},
                         {"password", ""}});
    if (!started.ok) {
      std::printf("proxy did not start: %s\n", started.value.dump().c_str());
      status = 1;
    } else {
      // The proxy's base address ends in its secret, which every request path starts with.
      const std::string base = started.value.get<std::string>();
      const std::string path = base.substr(base.rfind('/')) + "/smb/L/big.flac";
      const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
      auto viaProxy = [&] { bench::runOrThrow("curl -sf -o /dev/null '" + url + "'"); };
      auto viaSmbclient = [&] {
        bench::runOrThrow("smbclient -p " + std::to_string(server.port()) +
                          " -N //127.0.0.1/files -c 'get big.flac /dev/null' > /dev/null 2>&1");
      };
      viaProxy();
      viaSmbclient();
      // Interleaved runs, so that a busy moment of the machine weighs on both sides alike.
      std::vector<double> clientTimes, proxyTimes;
      for (int i = 0; i < 9; ++i) {
        clientTimes.push_back(bench::medianMs(1, viaSmbclient));
        proxyTimes.push_back(bench::medianMs(1, viaProxy));
      }
      std::sort(clientTimes.begin(), clientTimes.end());
      std::sort(proxyTimes.begin(), proxyTimes.end());
      double clientMs = clientTimes[4], proxyMs = proxyTimes[4];
      double mb = static_cast<double>(size) / (1 << 20);
      std::printf(
          "proxy throughput: %.0f MiB/s through the proxy (curl), %.0f MiB/s with smbclient get, ratio %.2f "
          "(goal >= 0.8)\n",
          mb / (proxyMs / 1000), mb / (clientMs / 1000), clientMs / proxyMs);

      // 100 one-byte range requests on one keep-alive connection.
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket socket(io);
      socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
      boost::beast::flat_buffer buffer;
      std::vector<double> times;
      for (int i = 0; i < 100; ++i) {
        http::request<http::empty_body> req(http::verb::get, path, 11);
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::range, "bytes=" + std::to_string(i * 4096) + "-" + std::to_string(i * 4096));
        auto t0 = std::chrono::steady_clock::now();
        http::write(socket, req);
        http::response<http::string_body> res;
        http::read(socket, buffer, res);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (res.result_int() != 206 || res.body().size() != 1) status = 1;
      }
      std::sort(times.begin(), times.end());
      std::printf("1-byte range request: median %.2f ms, 90th percentile %.2f ms (100 requests, cached client)\n",
                  times[50], times[90]);
    }
    testing::runCommand(table, runtime, "stop_smb_proxy", shell::Json::object());
    server.stop();
  }
  fs::remove_all(scratch);
  testing::removeTestNetwork();
  return status;
}
