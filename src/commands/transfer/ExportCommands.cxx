#include "commands/transfer/ExportCommands.hxx"

#include "commands/transfer/ExportServer.hxx"
#include "commands/transfer/MSearchResponder.hxx"
#include "net/LocalAddresses.hxx"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <filesystem>

namespace korvel::transfer {

namespace ip = boost::asio::ip;
using shell::CommandFailure;
using shell::Json;

shell::Json startExportServer(shell::CommandContext& context, AppState& state, ExportPorts ports) {
  const std::string fullPath = context.args.text("fullPath");
  if (!std::filesystem::path(fullPath).is_absolute()) throw CommandFailure("Provided path is not absolute");

  auto serverState = std::make_shared<ExportServerState>(
      ExportServerState{&context.events, &context.runtime, fullPath, state.syncReadyTx, state.albumUpdateTx, nullptr});

  ip::address_v4 local;
  try {
    local = net::defaultRouteIpv4();
  } catch (const std::runtime_error& e) {
    throw CommandFailure(std::string(e.what()));
  }

  const std::string uuid = boost::uuids::to_string(boost::uuids::random_generator()());
  auto code = std::make_shared<PairingCode>();
  // The interface shows the code in force, and that a guesser was locked out.
  shell::Events* events = &context.events;
  code->observe(PairingCode::Observer{[events](const std::string& next) {
                                        events->emit(kCodeRedrawnEvent, Json{{"code", next}});
                                      },
                                      [events](std::chrono::seconds lockout) {
                                        events->emit(kAttemptsRefusedEvent, Json{{"lockoutSeconds", lockout.count()}});
                                      }});
  serverState->code = code;
  auto router = exportRouter(serverState);

  std::shared_ptr<net::HttpServer> server;
  try {
    // Address reuse lets a restart bind while connections of the previous run are still open or
    // in TIME_WAIT; a second listener on the port is refused all the same.
    server = net::HttpServer::bind(context.runtime.io(), ip::tcp::endpoint(ip::address_v4::any(), ports.http), router,
                                   net::ListenOptions{.reuseAddress = true});
  } catch (const net::BindError& e) {
    throw CommandFailure(std::string(e.what()));
  }
  server->start();

  // A handle left in the slot names a server that no longer listens (else the bind would have
  // failed), so it is released without a stop.
  state.serverHandle->locked(kLockServerOnStart, [&](auto& slot) { slot = server; });

  auto responder =
      MSearchResponder::spawn(context.runtime.io(), MSearchResponder::Config{local, ports.http, uuid, ports.ssdp});
  std::shared_ptr<MSearchResponder> previous;
  state.msearchHandle->locked(kLockMsearch, [&](auto& slot) {
    if (slot) previous = std::move(*slot);
    slot = responder;
  });
  if (previous) previous->stop();

  const std::string codeText = code->current();
  Json answer = Json::object();  // keys in sorted order: code, url
  answer["code"] = codeText;
  answer["url"] = "http://" + local.to_string() + ":" + std::to_string(ports.http) + "/download/db?code=" + codeText;
  return answer.dump();
}

void stopExportServer(AppState& state) {
  if (auto responder = state.msearchHandle->take(kLockMsearch); responder && *responder) (*responder)->stop();
  if (auto server = state.serverHandle->take(kLockServerOnStop); server && *server) (*server)->stop();
}

void notifySyncReady(AppState& state) {
  if (auto sender = state.syncReadyTx->take(kLockSyncReady)) sender->send(Signal{});
}

void notifyAlbumUpdate(AppState& state, bool found) {
  std::optional<AlbumUpdateSender> oldest;
  state.albumUpdateTx->locked(kLockAlbumUpdate, [&](std::optional<AlbumUpdateQueue>& queue) {
    if (!queue || queue->empty()) return;
    oldest = std::move(queue->front());
    queue->pop_front();
  });
  if (oldest) oldest->send(found);
}

}  // namespace korvel::transfer
