#pragma once
// The export server's router: GET /download/db hands the sync export to a peer once the
// interface has written it, PUT /album passes a peer's album on to the interface and answers
// with what it did. Each request tells the interface by an event, parks the sending end of a
// one-shot channel in AppState and waits for the notify command (kExportWait for the export,
// kInterfaceWait for an album).
//
// Each export request names a file of its own ({"requestId", "fullPath"} in the event), which is
// removed when the request ends in any way: the document, which holds the library records, lives
// on disk only while its request waits for it.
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

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::transfer {

// How long a peer's album update waits for the interface (one lookup); the export's wait is
// AppState's exportWait.
inline constexpr std::chrono::seconds kInterfaceWait{10};
// What a 503 for the export asks the peer to wait before it tries again.
inline constexpr std::chrono::seconds kRetryAfterTimeout{60};
inline constexpr std::chrono::seconds kRetryAfterOvertaken{5};
inline constexpr std::size_t kAlbumBodyLimit = 2097152;
inline constexpr std::size_t kAlbumJsonDepth = 128;

// The state of one run of the export server, shared by both handlers. `events` and `runtime`
// must outlive the run's connections (the shell's own objects live as long as the process).
struct ExportServerState {
  shell::Events* events;
  shell::Runtime* runtime;
  ExportNames names;
  std::chrono::seconds exportWait;
  std::shared_ptr<Slot<PendingExport>> syncReadyTx;
  std::shared_ptr<Slot<AlbumUpdateQueue>> albumUpdateTx;
  std::shared_ptr<PairingCode> code;
};

std::shared_ptr<net::Router> exportRouter(std::shared_ptr<ExportServerState> state);

// Whether a Content-Type names JSON: type "application", subtype "json" or "…+json", any
// parameters. Case-insensitive.
bool isJsonContentType(std::string_view value);

// The album fields a peer's update may change: the descriptive ones the interface itself edits
// (besides `albumId`, which names the album, `year` and `disks`). Keys, sources and state of the
// library stay this computer's.
inline constexpr std::array<std::string_view, 10> kAlbumTextFields = {"title",
                                                                      "albumartist",
                                                                      "genre",
                                                                      "format",
                                                                      "type",
                                                                      "status",
                                                                      "edition",
                                                                      "media",
                                                                      "musicbrainz_albumid",
                                                                      "musicbrainz_releasegroupid"};
inline constexpr std::array<std::string_view, 3> kAlbumListFields = {"types", "styles", "musicbrainz_albumartistid"};

// What is wrong with an album update (a field it may not change, or a value of the wrong kind),
// worded for the peer; nothing when it may be applied.
std::optional<std::string> albumUpdateFault(const nlohmann::json& album);

// Parses an album body: one JSON value nested at most kAlbumJsonDepth levels. Throws
// std::invalid_argument with the parser's description of the fault.
nlohmann::json parseAlbumBody(const std::string& body);

}  // namespace korvel::transfer
