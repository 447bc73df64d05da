/*
 * Ties four command names to coroutines that pass their arguments and the shared AppState to the
 * export functions; three of them answer null. The coroutines reach `state` through their closure,
 * which must therefore outlive them.
 */
#include "commands/transfer/Register.hxx"

#include "commands/transfer/ExportCommands.hxx"

namespace korvel::transfer {

using shell::CommandContext;

void registerTransferCommands(shell::CommandTable& table, std::shared_ptr<AppState> state) {
  table.addTask("start_export_server", [state](CommandContext context) -> boost::asio::awaitable<shell::Json> {
    co_return startExportServer(context, *state);
  });
  table.addTask("stop_export_server", [state](CommandContext) -> boost::asio::awaitable<shell::Json> {
    stopExportServer(*state);
    co_return nullptr;
  });
  table.addTask("notify_sync_ready", [state](CommandContext context) -> boost::asio::awaitable<shell::Json> {
    // A missing requestId is passed on as empty text and is not refused here.
    notifySyncReady(*state, context.args.optionalText("requestId").value_or(""));
    co_return nullptr;
  });
  table.addTask("notify_album_update", [state](CommandContext context) -> boost::asio::awaitable<shell::Json> {
    const bool found = context.args.boolean("found");
    notifyAlbumUpdate(*state, found);
    co_return nullptr;
  });
}

}  // namespace korvel::transfer
