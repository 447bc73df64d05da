/*
 * Binds two command names to SSDP searches whose findings travel as events, not as results.
 */
#include "commands/ssdp_raw/Register.hxx"

#include "commands/ssdp_raw/SsdpSearch.hxx"

namespace korvel::ssdp_raw {

void registerSsdpCommands(shell::CommandTable& table) {
  // Taken by value, the context stays in the coroutine's frame until the search ends.
  table.addTask("start_ssdp_raw_scan", [](shell::CommandContext context) -> boost::asio::awaitable<shell::Json> {
    co_await searchRootDevices(context.runtime.io(), context.events);
    co_return nullptr;
  });
  table.addTask("start_korvel_server_scan", [](shell::CommandContext context) -> boost::asio::awaitable<shell::Json> {
    co_await searchExportServers(context.runtime.io(), context.events);
    co_return nullptr;
  });
}

}  // namespace korvel::ssdp_raw
