/*
 * Turns the commands' JSON arguments into SMB calls and the results back into JSON. Network work
 * runs on the blocking pool with its own copy of the credentials while the coroutine waits.
 * Scanning and registering both write the shared credentials map, keyed by library id, under its
 * lock; the connectivity check leaves that map alone.
 */
#include "commands/smb_scan/Register.hxx"

#include "commands/smb_scan/CommandError.hxx"
#include "commands/smb_scan/Connectivity.hxx"
#include "commands/smb_scan/ShareScan.hxx"
#include "commands/smb_scan/SmbConnect.hxx"
#include "commands/smb_scan/SmbProxy.hxx"
#include "commands/smb_scan/SmbWindows.hxx"
#include "base/Log.hxx"

namespace korvel::smb_scan {

namespace {
using shell::CommandContext;
using shell::Json;

// `port`: absent or null is no port; otherwise a whole number from 0 to 65535.
std::optional<std::uint16_t> optionalPort(const shell::CommandArgs& args) {
  const Json& body = args.body();
  // The order matters: the key is looked up in the const body only once it is known to exist.
  if (!body.is_object() || !body.contains("port") || body["port"].is_null()) return std::nullopt;
  return args.u16("port");
}

// The six arguments of scan_smb_share and register_smb_credentials, read in their order.
std::pair<std::string, SmbCredentials> libraryArguments(const shell::CommandArgs& args) {
  std::string libraryId = args.text("libraryId");
  SmbCredentials c;
  c.host = args.text("host");
  c.port = optionalPort(args);
  c.share = args.text("share");
  c.username = args.text("username");
  c.password = args.text("password");
  return {std::move(libraryId), std::move(c)};
}

boost::asio::awaitable<Json> checkSmbConnectivity(CommandContext ctx) {
  SmbCredentials c;
  c.host = ctx.args.text("host");
  c.share = ctx.args.text("share");
  c.port = optionalPort(ctx.args);
  // An absent user name becomes the empty one, which makes connectSmb() try its logons without a
  // password.
  c.username = ctx.args.optionalText("username").value_or("");
  c.password = ctx.args.optionalText("password").value_or("");
  bool withUser = !c.username.empty();
  // A failed connection comes back as a value, since here it is an answer to classify and not an
  // error of the command. Only the message text is handed on, so the wording thrown by
  // connectSmb() matters to classifySmbError().
  auto check = [c]() -> std::optional<std::string> {
    try {
      connectSmb(c);  // the client is released at once: nothing is read, nothing kept
      return std::nullopt;
    } catch (const SmbCommandError& e) {
      return e.message();
    }
  };
  std::optional<std::string> failure = co_await ctx.runtime.onBlocking(std::move(check));
  if (!failure) co_return connectivityOk(withUser ? "authenticated" : "anonymous");
  std::string code = classifySmbError(*failure);
  // Without a user name, a demand for credentials still shows that the server answered, so it is
  // reported as a success with that status. With a user name the same code is an error.
  if (!withUser && code == "credentials_required") co_return connectivityOk("credentials_required");
  co_return connectivityError(code);
}

boost::asio::awaitable<Json> scanSmbShare(CommandContext ctx, std::shared_ptr<SmbState> state) {
  auto parsed = libraryArguments(ctx.args);
  std::string libraryId = std::move(parsed.first);
  SmbCredentials credentials = std::move(parsed.second);
  auto scan = [credentials] {
    // The client lives inside the closure, so it is also released on the blocking pool.
    SmbClient client = connectSmb(credentials);
    return scanShareFolders(client);
  };
  ShareScan scanned = co_await ctx.runtime.onBlocking(std::move(scan));
  {
    // Reached only after a successful scan: one that throws leaves any earlier entry for this
    // library in place. Taking the lock this late also keeps it free during the long walk.
    auto map = co_await state->credentials->lock();
    (*map)[libraryId] = credentials;
  }
  Json list = Json::array();
  for (const auto& node : scanned.folders) list.push_back(fs_scan::toJson(node));
  Json problems = Json::array();
  for (const auto& p : scanned.problems) problems.push_back({{"path", p.path}, {"message", p.message}});
  co_return Json{{"folders", std::move(list)}, {"problems", std::move(problems)}};
}

boost::asio::awaitable<Json> registerSmbCredentials(CommandContext ctx, std::shared_ptr<SmbState> state) {
  auto parsed = libraryArguments(ctx.args);
  std::string libraryId = std::move(parsed.first);
  SmbCredentials credentials = std::move(parsed.second);
  log::debug(kSmbLogTarget, "SMB PROXY | Register | library_id=" + libraryId + " share=" + credentials.share);
  // This has to come before the move into the map below, which would leave no password here to
  // redact.
  log::redact(credentials.password);  // a library's error text may echo what it was given
  {
    auto map = co_await state->credentials->lock();
    (*map)[libraryId] = std::move(credentials);
  }
  co_return nullptr;
}
}  // namespace

void registerSmbCommands(shell::CommandTable& table, std::shared_ptr<SmbState> state) {
  table.addTask("check_smb_connectivity", checkSmbConnectivity);
  // The lambda holds its own reference to the state and passes it by value into the coroutine,
  // whose frame then keeps the state alive across suspensions.
  table.addTask("scan_smb_share", [state](CommandContext ctx) { return scanSmbShare(std::move(ctx), state); });
  table.addTask("register_smb_credentials",
                [state](CommandContext ctx) { return registerSmbCredentials(std::move(ctx), state); });
  registerSmbProxyCommands(table, state);
  registerSmbWindowsCommand(table, state);
}

}  // namespace korvel::smb_scan
