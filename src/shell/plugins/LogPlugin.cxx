/*
 * Passes the page's "log" command on to the log that setup opens in the logs folder. A bad
 * argument fails the reply and writes no record.
 */
#include "shell/plugins/LogPlugin.hxx"

#include "base/Log.hxx"
#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"

namespace korvel::shell {

void LogPlugin::setup(Shell& shell) { log::init(shell.paths().logs(), shell.context().product.name); }

bool LogPlugin::invoke(Shell&, const std::string& command, CommandArgs args, const CallScopes& scopes, Reply reply) {
  // The reply stays untouched here; false says the command was not handled.
  if (command != "log") return false;
  try {
    auto level = args.u64("level");
    auto message = args.text("message");
    // Has to come before the table lookup: level - 1 indexes five entries, and an unsigned 0 would
    // wrap around.
    if (level < 1 || level > 5) throw CommandFailure(args.argumentError("level", "expected a level from 1 to 5"));
    static const log::Level levels[] = {log::Level::Trace, log::Level::Debug, log::Level::Info, log::Level::Warn,
                                        log::Level::Error};
    std::string target = "webview";
    // A location "main" gives the target "webview:main".
    if (auto location = args.optionalText("location")) target += ":" + *location;
    // The location, file, line and key-value pairs travel with the record but are never written.
    log::write(levels[level - 1], target, message);
    reply.ok();
  } catch (const CommandFailure& e) {
    reply.fail(e.value());
  }
  return true;
}

}  // namespace korvel::shell
