#include "commands/smb_scan/SmbProxy.hxx"

#include "base/Utf8.hxx"
#include "commands/smb_scan/CommandError.hxx"
#include "commands/smb_scan/SmbProxyRoutes.hxx"
#include "net/AddressText.hxx"
#include "net/HttpServer.hxx"
#include "net/LocalAddresses.hxx"
#include "base/Log.hxx"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace korvel::smb_scan {

namespace {
class ServerTask final : public ProxyTask {
 public:
  explicit ServerTask(std::shared_ptr<net::HttpServer> server)
      : server_(std::move(server)), port_(std::to_string(server_->localEndpoint().port())) {}
  const std::string& port() const noexcept { return port_; }
  void cancel() noexcept override { server_->stop(); }
  bool ended() const noexcept override {
    try {
      return !server_->listening();
    } catch (...) {
      return true;
    }
  }

 private:
  std::shared_ptr<net::HttpServer> server_;
  std::string port_;
};

// The proxy's listener on `port`; when another program holds the default port (a second Korvel
// of another user), on one the system picks: the interface learns the address from the start's
// answer and builds track addresses from it at play. A port set by SMB_PROXY_PORT is kept to.
boost::asio::ip::tcp::acceptor listenProxy(boost::asio::io_context& io, const std::string& port) {
  // SO_REUSEADDR: connections the proxy closed linger in TIME_WAIT on its port for a minute,
  // and without it a restart within that minute could not bind (a live listener still refuses).
  const net::ListenOptions options{.reuseAddress = true};
  try {
    return net::listenTcp(io, net::numericEndpoint("0.0.0.0", port), options);
  } catch (const net::BindError& e) {
    const char* chosen = std::getenv("SMB_PROXY_PORT");
    if ((chosen && port == chosen) || std::string_view(e.what()) != std::strerror(EADDRINUSE)) throw;
  }
  return net::listenTcp(io, net::numericEndpoint("0.0.0.0", "0"), options);
}

// "http://{lan address}:{port}/{secret}", or the failure text.
std::string baseUrl(const std::string& port, const ProxySecret& secret) {
  try {
    return "http://" + net::addressText(boost::asio::ip::address(net::pickLanIpv4())) + ":" + port + "/" +
           secret.text();
  } catch (const std::exception& e) {
    throw SmbCommandError(std::string("Failed to get LAN IP: ") + e.what());
  }
}

boost::asio::awaitable<shell::Json> startSmbProxy(shell::CommandContext ctx, std::shared_ptr<SmbState> state) {
  auto slot = co_await state->proxyTask->lock();
  if (!state->proxySecret) {
    auto load = [file = state->proxySecretFile] {
      return std::make_shared<const ProxySecret>(file.empty() ? ProxySecret::ephemeral()
                                                              : ProxySecret::loadOrCreate(file));
    };
    state->proxySecret = co_await ctx.runtime.onBlocking(std::move(load));
    // Every proxy address carries the secret: no log line may show it, whoever writes the line.
    log::redact(state->proxySecret->text());
  }
  const ProxySecret& secret = *state->proxySecret;
  const std::string port = proxyPortText();
  if (*slot && !(*slot)->ended()) {  // running: only the address is chosen anew
    const auto* running = dynamic_cast<const ServerTask*>(slot->get());
    co_return baseUrl(running ? running->port() : port, secret);
  }

  auto router = makeSmbProxyRouter(
      SmbProxyState{state->credentials, state->clients, &ctx.runtime, state->proxySecret, state->trustedPeers});
  // A peer that proved it holds the secret (the renderer playing) has places of its own, which
  // addresses without it cannot take. So has this computer at its own addresses, as at loopback:
  // the interface reads tags through the address the start answers, with many reads at once, and
  // its first connections come before any request proved the secret.
  net::ConnectionLimits limits;
  limits.reserved = [trusted = state->trustedPeers](const boost::asio::ip::address& peer) {
    if (trusted && trusted->trusted(peer)) return true;
    try {
      const auto own = net::listLocalAddresses();
      return std::find(own.begin(), own.end(), peer) != own.end();
    } catch (const net::InterfaceQueryError&) {
      return false;
    }
  };
  std::shared_ptr<net::HttpServer> server;
  try {
    auto acceptor = listenProxy(ctx.runtime.io(), port);
    // Accepted connections inherit TCP_NODELAY: an answer's header and its blocks go out at once
    // instead of waiting for the peer's delayed acknowledgement.
    boost::system::error_code ignored;
    acceptor.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    server = std::make_shared<net::HttpServer>(std::move(acceptor), std::move(router), limits, &smbProxyPeerFilter);
  } catch (const net::BindError& e) {
    throw SmbCommandError(std::string("Failed to bind proxy: ") + e.what());
  }
  const std::string boundPort = std::to_string(server->localEndpoint().port());
  std::string url;
  try {
    url = baseUrl(boundPort, secret);
  } catch (...) {
    server->stop();  // the port is free again
    throw;
  }
  server->start();
  *slot = std::make_shared<ServerTask>(std::move(server));
  co_return url;
}

boost::asio::awaitable<shell::Json> stopSmbProxy(shell::CommandContext, std::shared_ptr<SmbState> state) {
  auto slot = co_await state->proxyTask->lock();
  std::shared_ptr<ProxyTask> task = std::move(*slot);
  slot->reset();
  if (!task) co_return false;
  task->cancel();
  co_return true;
}
}  // namespace

std::string proxyPortText() {
  const char* value = std::getenv("SMB_PROXY_PORT");
  if (value && base::lossyUtf8(value) == value) return value;  // set and valid UTF-8
  return "41236";
}

void registerSmbProxyCommands(shell::CommandTable& table, std::shared_ptr<SmbState> state) {
  table.addTask("start_smb_proxy", [state](shell::CommandContext ctx) { return startSmbProxy(std::move(ctx), state); });
  table.addTask("stop_smb_proxy", [state](shell::CommandContext ctx) { return stopSmbProxy(std::move(ctx), state); });
}

}  // namespace korvel::smb_scan
