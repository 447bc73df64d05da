#pragma once
// The native state of device sync, made once at process start and kept until it ends: five
// slots, each a separately shared mutex around an optional value. The commands and the export
// server's handlers share the two sender slots, so a notify command completes exactly the
// channel that the newest request parked there.
#include "base/OneShot.hxx"
#include "commands/transfer/Slot.hxx"
#include "net/HttpServer.hxx"

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace korvel::transfer {

using base::OneShot;
using base::Signal;
using base::WaitOutcome;

class MSearchResponder;

// Where the export files of one server run go: `<folder>/<stem>-<requestId>.json`, with `stem`
// the name of the export path the interface gave (without ".json").
struct ExportNames {
  std::filesystem::path folder;
  std::string stem;

  std::filesystem::path forRequest(std::string_view requestId) const {
    return folder / (stem + "-" + std::string(requestId) + ".json");
  }
  // Whether a file name is one of these exports or a partial write of one (a leftover of a run
  // that ended before its request did), or the plain export path of older runs.
  bool owns(const std::string& name) const {
    return name == stem + ".json" || name.starts_with(stem + ".json.") || name.starts_with(stem + "-");
  }
};

// Request identifiers are 32 lower-case hex digits; anything else names no export file.
inline bool isRequestId(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Lock error texts of the slots.
inline constexpr const char* kLockServerOnStart = "Failed to lock handle";
inline constexpr const char* kLockServerOnStop = "Failed to lock state";
inline constexpr const char* kLockMsearch = "Failed to lock msearch handle";
inline constexpr const char* kLockSyncReady = "Failed to lock sync_ready_tx";
inline constexpr const char* kLockAlbumUpdate = "Failed to lock album_update_tx";
inline constexpr const char* kLockExportNames = "Failed to lock export names";

using SyncReadySender = OneShot<Signal>::Sender;
// The GET /download/db request that waits for its document: the name the interface writes it
// to is drawn for this request alone, so an answer that comes after the request ended names a
// file nobody will read, and is removed instead of served.
struct PendingExport {
  std::string requestId;
  SyncReadySender sender;
};
using AlbumUpdateSender = OneShot<bool>::Sender;
// PUT /album requests waiting at once, oldest first: the interface answers the album-received
// events in the order they went out, so each answer belongs to the oldest waiting request.
using AlbumUpdateQueue = std::deque<AlbumUpdateSender>;

// How long a peer's request for the export waits for the interface: the export of a large
// library on a busy computer takes its interface many seconds to read and write, so the peer is
// kept waiting for minutes rather than failed at a fixed short deadline.
inline constexpr std::chrono::seconds kExportWait{300};

struct AppState {
  // kExportWait; tests shorten it.
  std::chrono::seconds exportWait = kExportWait;
  // The running export server (stop() is its abort).
  std::shared_ptr<Slot<std::shared_ptr<net::HttpServer>>> serverHandle =
      std::make_shared<Slot<std::shared_ptr<net::HttpServer>>>();
  // The running M-SEARCH responder.
  std::shared_ptr<Slot<std::shared_ptr<MSearchResponder>>> msearchHandle =
      std::make_shared<Slot<std::shared_ptr<MSearchResponder>>>();
  // The GET /download/db request that waits for notify_sync_ready.
  std::shared_ptr<Slot<PendingExport>> syncReadyTx = std::make_shared<Slot<PendingExport>>();
  // The folder and stem of the per-request export files of the running server ("" before the
  // first start); a late notify_sync_ready removes its file by them.
  std::shared_ptr<Slot<ExportNames>> exportNames = std::make_shared<Slot<ExportNames>>();
  // The senders of the PUT /album requests that wait for notify_album_update.
  std::shared_ptr<Slot<AlbumUpdateQueue>> albumUpdateTx = std::make_shared<Slot<AlbumUpdateQueue>>();

  // All five slots empty. No input or output; does not throw but for memory.
  static std::shared_ptr<AppState> create() { return std::make_shared<AppState>(); }
};

}  // namespace korvel::transfer
