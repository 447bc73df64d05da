#include "commands/fs_scan/Register.hxx"

#include "commands/fs_scan/FolderWalk.hxx"

namespace korvel::fs_scan {

namespace {
// `scan_filesystem {rootPath, onEvent, recursive?}`: walks the tree on the blocking pool, sends
// each folder report on the channel and answers the summary; any failure rejects the call with its
// text. With `recursive` false only the root folder's own files are listed (one folder's items).
boost::asio::awaitable<shell::Json> scanFilesystem(shell::CommandContext ctx) {
  std::string root = ctx.args.text("rootPath");
  shell::ChannelPtr channel = ctx.args.channel("onEvent");
  const bool recursive = ctx.args.booleanOr("recursive", true);
  const WalkDepth depth = recursive ? WalkDepth::Tree : WalkDepth::FolderOnly;
  auto walk = [root, channel, depth] {
    return walkFolders(
        root, [&](const FolderNode& node) { channel->send(toJson(node)); }, depth);
  };
  ScanSummary summary;
  try {
    summary = co_await ctx.runtime.onBlocking(std::move(walk));
  } catch (const shell::CommandFailure&) {
    throw;
  } catch (const std::exception& e) {
    throw shell::CommandFailure(std::string(e.what()));
  }
  co_return toJson(summary);
}
}  // namespace

void registerFsScanCommands(shell::CommandTable& table) { table.addTask("scan_filesystem", scanFilesystem); }

}  // namespace korvel::fs_scan
