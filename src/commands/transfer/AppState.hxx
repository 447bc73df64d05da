#pragma once
// The native state of device sync, made once at process start and kept until it ends: four
// slots, each a separately shared mutex around an optional value. The commands and the export
// server's handlers share the two sender slots, so a notify command completes exactly the
// channel that the newest request parked there.
#include "base/OneShot.hxx"
#include "commands/transfer/Slot.hxx"
#include "net/HttpServer.hxx"

#include <deque>
#include <memory>

namespace korvel::transfer {

using base::OneShot;
using base::Signal;
using base::WaitOutcome;

class MSearchResponder;

// Lock error texts of the slots.
inline constexpr const char* kLockServerOnStart = "Failed to lock handle";
inline constexpr const char* kLockServerOnStop = "Failed to lock state";
inline constexpr const char* kLockMsearch = "Failed to lock msearch handle";
inline constexpr const char* kLockSyncReady = "Failed to lock sync_ready_tx";
inline constexpr const char* kLockAlbumUpdate = "Failed to lock album_update_tx";

using SyncReadySender = OneShot<Signal>::Sender;
using AlbumUpdateSender = OneShot<bool>::Sender;
// PUT /album requests waiting at once, oldest first: the interface answers the album-received
// events in the order they went out, so each answer belongs to the oldest waiting request.
using AlbumUpdateQueue = std::deque<AlbumUpdateSender>;

struct AppState {
  // The running export server (stop() is its abort).
  std::shared_ptr<Slot<std::shared_ptr<net::HttpServer>>> serverHandle =
      std::make_shared<Slot<std::shared_ptr<net::HttpServer>>>();
  // The running M-SEARCH responder.
  std::shared_ptr<Slot<std::shared_ptr<MSearchResponder>>> msearchHandle =
      std::make_shared<Slot<std::shared_ptr<MSearchResponder>>>();
  // The sender of the GET /download/db request that waits for notify_sync_ready.
  std::shared_ptr<Slot<SyncReadySender>> syncReadyTx = std::make_shared<Slot<SyncReadySender>>();
  // The senders of the PUT /album requests that wait for notify_album_update.
  std::shared_ptr<Slot<AlbumUpdateQueue>> albumUpdateTx = std::make_shared<Slot<AlbumUpdateQueue>>();

  // All four slots empty. No input or output; does not throw but for memory.
  static std::shared_ptr<AppState> create() { return std::make_shared<AppState>(); }
};

}  // namespace korvel::transfer
