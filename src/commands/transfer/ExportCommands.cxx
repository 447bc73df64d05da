#include "commands/transfer/ExportCommands.hxx"

#include "commands/transfer/ExportServer.hxx"
#include "commands/transfer/MSearchResponder.hxx"
#include "net/LocalAddresses.hxx"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace korvel::transfer {

namespace ip = boost::asio::ip;
using shell::CommandFailure;
using shell::Json;

namespace {

// The per-request names of an export path: "/x/exports/sync-database.json" gives the folder
// "/x/exports" and the stem "sync-database".
ExportNames namesOf(const std::filesystem::path& fullPath) {
  std::string stem = fullPath.filename().string();
  if (stem.ends_with(".json")) stem.resize(stem.size() - 5);
  return ExportNames{fullPath.parent_path(), stem};
}

// Export files left by a run that ended while a request waited (a crash, a kill): they hold the
// library records, and nothing would ever read them.
// The file of a request still waiting (across a restart of the server) stays.
void removeLeftoverExports(const ExportNames& names, const std::string& keepRequestId) {
  const std::string keep = keepRequestId.empty() ? std::string() : names.forRequest(keepRequestId).filename().string();
  std::error_code ec;
  for (std::filesystem::directory_iterator entry(names.folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    std::error_code kind;
    if (names.owns(name) && !entry->is_directory(kind) && (keep.empty() || !name.starts_with(keep))) {
      std::error_code ignored;
      std::filesystem::remove(entry->path(), ignored);
    }
  }
}

// Binds the export server to its port, or, when another program (a second Korvel of another
// user, say) holds that port, to one the system picks: peers find the server by its SSDP answer,
// which carries the address.
std::shared_ptr<net::HttpServer> bindExportServer(boost::asio::io_context& io, std::uint16_t port,
                                                  std::shared_ptr<net::Router> router) {
  // Address reuse lets a restart bind while connections of the previous run are still open or
  // in TIME_WAIT; a second listener on the port is refused all the same.
  const net::ListenOptions options{.reuseAddress = true};
  try {
    return net::HttpServer::bind(io, ip::tcp::endpoint(ip::address_v4::any(), port), router, options);
  } catch (const net::BindError& e) {
    if (port == 0 || std::string_view(e.what()) != std::strerror(EADDRINUSE)) throw;
  }
  return net::HttpServer::bind(io, ip::tcp::endpoint(ip::address_v4::any(), 0), router, options);
}

}  // namespace

shell::Json startExportServer(shell::CommandContext& context, AppState& state, ExportPorts ports) {
  const std::string fullPath = context.args.text("fullPath");
  if (!std::filesystem::path(fullPath).is_absolute()) throw CommandFailure("Provided path is not absolute");
  const ExportNames names = namesOf(fullPath);
  const std::string waiting = state.syncReadyTx->locked(kLockSyncReady, [](std::optional<PendingExport>& pending) {
    return pending ? pending->requestId : std::string();
  });
  removeLeftoverExports(names, waiting);
  state.exportNames->locked(kLockExportNames, [&](std::optional<ExportNames>& slot) { slot = names; });

  auto serverState = std::make_shared<ExportServerState>(ExportServerState{
      &context.events, &context.runtime, names, state.exportWait, state.syncReadyTx, state.albumUpdateTx, nullptr});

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

  // A server of this process still running is stopped first, so a start always takes the port
  // back from this program's own earlier run instead of moving to another one.
  if (auto running = state.serverHandle->take(kLockServerOnStart); running && *running) (*running)->stop();
  std::shared_ptr<net::HttpServer> server;
  try {
    server = bindExportServer(context.runtime.io(), ports.http, router);
  } catch (const net::BindError& e) {
    throw CommandFailure(std::string(e.what()));
  }
  server->start();
  const std::uint16_t port = server->localEndpoint().port();
  state.serverHandle->locked(kLockServerOnStart, [&](auto& slot) { slot = server; });

  auto responder =
      MSearchResponder::spawn(context.runtime.io(), MSearchResponder::Config{local, port, uuid, ports.ssdp});
  std::shared_ptr<MSearchResponder> previous;
  state.msearchHandle->locked(kLockMsearch, [&](auto& slot) {
    if (slot) previous = std::move(*slot);
    slot = responder;
  });
  if (previous) previous->stop();

  const std::string codeText = code->current();
  Json answer = Json::object();  // keys in sorted order: code, url
  answer["code"] = codeText;
  answer["url"] = "http://" + local.to_string() + ":" + std::to_string(port) + "/download/db?code=" + codeText;
  return answer.dump();
}

void stopExportServer(AppState& state) {
  if (auto responder = state.msearchHandle->take(kLockMsearch); responder && *responder) (*responder)->stop();
  if (auto server = state.serverHandle->take(kLockServerOnStop); server && *server) (*server)->stop();
}

void notifySyncReady(AppState& state, const std::string& requestId) {
  std::optional<PendingExport> waiting;
  state.syncReadyTx->locked(kLockSyncReady, [&](std::optional<PendingExport>& pending) {
    if (pending && pending->requestId == requestId) {
      waiting = std::move(pending);
      pending.reset();
    }
  });
  if (waiting) {
    waiting->sender.send(Signal{});
    return;
  }
  // The request this document was written for has ended: nobody reads the file, so it goes.
  if (!isRequestId(requestId)) return;
  const auto names = state.exportNames->locked(kLockExportNames, [](std::optional<ExportNames>& slot) { return slot; });
  if (!names) return;
  std::error_code ignored;
  std::filesystem::remove(names->forRequest(requestId), ignored);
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
