#pragma once
// The export server's router: GET /download/db hands the sync export to a peer once the
// interface has written it, PUT /album passes a peer's album on to the interface and answers
// with what it did. Each request tells the interface by an event, parks the sending end of a
// one-shot channel in AppState and waits at most 10 s for the notify command.
//
// Both routes require the run's pairing code as the query parameter `code` or the header
// X-KORVEL-CODE (403 "Invalid pairing code" otherwise; 429 with Retry-After while wrong codes
// have locked attempts out). Several PUT /album requests may wait at once; each gets the answer
// the interface gave to its own album.
#include "commands/transfer/AppState.hxx"
#include "commands/transfer/PairingCode.hxx"
#include "net/Router.hxx"
#include "shell/Events.hxx"
#include "shell/Runtime.hxx"

#include <chrono>
#include <memory>
#include <string>

namespace korvel::transfer {

inline constexpr std::chrono::seconds kInterfaceWait{10};
inline constexpr std::size_t kAlbumBodyLimit = 2097152;
inline constexpr std::size_t kAlbumJsonDepth = 128;

// The state of one run of the export server, shared by both handlers. `events` and `runtime`
// must outlive the run's connections (the shell's own objects live as long as the process).
struct ExportServerState {
  shell::Events* events;
  shell::Runtime* runtime;
  std::string exportPath;
  std::shared_ptr<Slot<SyncReadySender>> syncReadyTx;
  std::shared_ptr<Slot<AlbumUpdateQueue>> albumUpdateTx;
  std::shared_ptr<PairingCode> code;
};

std::shared_ptr<net::Router> exportRouter(std::shared_ptr<ExportServerState> state);

// Whether a Content-Type names JSON: type "application", subtype "json" or "…+json", any
// parameters. Case-insensitive.
bool isJsonContentType(std::string_view value);

// Parses an album body: one JSON value nested at most kAlbumJsonDepth levels. Throws
// std::invalid_argument with the parser's description of the fault.
nlohmann::json parseAlbumBody(const std::string& body);

}  // namespace korvel::transfer
