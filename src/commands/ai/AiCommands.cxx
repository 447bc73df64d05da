/*
 * Answers the chat commands without running a model: two share a coroutine that only throws, while
 * process_query first echoes its input to standard output.
 */
#include "commands/ai/Register.hxx"

#include <cstdio>

namespace korvel::ai {

using shell::CommandContext;
using shell::CommandFailure;
using shell::Json;

namespace {
boost::asio::awaitable<Json> disabled(CommandContext) {
  throw CommandFailure(std::string(kDisabledText));
  // Never reached, but it makes the function a coroutine, so the failure surfaces when the task is
  // awaited, not at the call.
  co_return nullptr;
}
}  // namespace

void registerAiCommands(shell::CommandTable& table) {
  table.addTask("process_query", [](CommandContext ctx) -> boost::asio::awaitable<Json> {
    auto input = ctx.args.text("input");
    // Plain prints, not log records: they never reach the log file.
    std::string lines = "[AI] Request received: " + input + "\n[AI] Feature disabled. Ignoring request.\n";
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
    throw CommandFailure(std::string(kDisabledText));
    co_return nullptr;
  });
  table.addTask("download_model", disabled);
  table.addTask("check_model_status", disabled);
}

}  // namespace korvel::ai
