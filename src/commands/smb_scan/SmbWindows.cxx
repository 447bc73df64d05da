/*
 * Answers read_smb_windows by checking the whole request, handing the permitted files to the
 * library's reader in one blocking call and packing the outcomes into one byte string. A malformed
 * list or an exceeded limit fails the call, while a forbidden path becomes a refusal kept with its
 * file. Refused files are left out of the read, so the packing walks the asked files and the
 * results side by side and takes a result just for a file without a refusal. The credentials and
 * readers locks are taken one after the other, and neither is held during the read.
 */
#include "commands/smb_scan/SmbWindows.hxx"

#include "commands/smb_scan/CommandError.hxx"
#include "commands/smb_scan/ProxyRules.hxx"
#include "commands/smb_scan/UncPath.hxx"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvel::smb_scan {

namespace {
using shell::CommandContext;
using shell::CommandFailure;
using shell::Json;

// Bounds of one call: a folder's files, windows of a few blocks of tags each.
constexpr std::size_t kMostFiles = 64;
constexpr std::size_t kMostWindows = 4;
constexpr std::uint64_t kMostWindowBytes = 4 << 20;
constexpr std::uint64_t kMostCallBytes = 32 << 20;
// Starts beyond this are no file's (and -start stays representable).
constexpr std::int64_t kMostStart = std::int64_t(1) << 53;

// Writes the lowest `bytes` bytes of `value`, least significant first, and drops any higher ones:
// 300 in four bytes gives 2C 01 00 00.
void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One file as asked: its request, or the reason it is refused before any SMB call.
struct AskedFile {
  smb::SmbReadRequest request;
  std::optional<std::string> refused;
};

// Checks one file's windows and adds their lengths to `total`, which the caller compares with the
// limit of the call once all files are in. The sum cannot wrap: 64 files with four windows of 4
// MiB reach 1 GiB.
std::vector<smb::SmbWindow> windowsOf(const shell::CommandArgs& args, const Json& list, std::uint64_t& total) {
  auto bad = [&] {
    return CommandFailure(args.argumentError(
        "files", "every file's `windows` must be a list of one to four [start, length] pairs, each at most 4 MiB"));
  };
  if (!list.is_array() || list.empty() || list.size() > kMostWindows) throw bad();
  std::vector<smb::SmbWindow> windows;
  for (const Json& pair : list) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_number_integer())
      throw bad();
    const auto start = pair[0].get<std::int64_t>();
    const auto length = pair[1].get<std::int64_t>();
    // The sign is tested before the cast to unsigned, and the 4 MiB bound makes the later cast to
    // 32 bits lossless.
    if (start > kMostStart || start < -kMostStart || length < 0 || std::uint64_t(length) > kMostWindowBytes)
      throw bad();
    total += length;
    windows.push_back({start, static_cast<std::uint32_t>(length)});
  }
  return windows;
}

std::vector<AskedFile> filesOf(const shell::CommandArgs& args, const UncPath& share) {
  const Json& files = args.member("files");
  if (!files.is_array() || files.size() > kMostFiles)
    throw CommandFailure(args.argumentError("files", "expected a list of at most 64 files"));
  std::uint64_t total = 0;
  std::vector<AskedFile> asked;
  for (const Json& file : files) {
    if (!file.is_object() || !file.contains("path") || !file["path"].is_string() || !file.contains("windows"))
      throw CommandFailure(args.argumentError("files", "every file must be {path, windows}"));
    AskedFile one;
    // The windows are checked before the path, so a file refused below still counts towards the
    // total, and a bad window in it still fails the whole call.
    one.request.windows = windowsOf(args, file["windows"], total);
    const std::string path = file["path"].get<std::string>();
    // the proxy's rules, in its words
    if (!isSafeSharePath(path))
      one.refused = "Invalid path";
    else if (!isAudioPath(path))
      one.refused = "Not an audio file";
    else
      try {
        one.request.url = share.withPath(path).url();
      } catch (const InvalidUncPath& e) {
        one.refused = e.what();
      }
    asked.push_back(std::move(one));
  }
  if (total > kMostCallBytes) throw CommandFailure("read_smb_windows: the windows of all the files are at most 32 MiB");
  return asked;
}

// A failed file's record: "Invalid path" takes 17 bytes, the zero flag, four for the length and
// twelve of text.
void putFailure(std::string& out, const std::string& text) {
  out.push_back(0);
  putLittleEndian(out, text.size(), 4);
  out += text;
}

boost::asio::awaitable<Json> readSmbWindows(CommandContext ctx, std::shared_ptr<SmbState> state) {
  const std::string libraryId = ctx.args.text("libraryId");
  std::optional<SmbCredentials> credentials;
  {
    // The credentials are copied out, so this lock is released before the readers lock is taken.
    auto map = co_await state->credentials->lock();
    if (auto it = map->find(libraryId); it != map->end()) credentials = it->second;
  }
  if (!credentials) throw SmbCommandError("Unknown library");
  UncPath share = [&] {
    try {
      return UncPath::parse(UncPath::text(credentials->host, credentials->share));
    } catch (const InvalidUncPath& e) {
      throw SmbCommandError(std::string("Invalid UNC path: ") + e.what());
    }
  }();
  std::vector<AskedFile> asked = filesOf(ctx.args, share);

  std::shared_ptr<LibraryReader> reader;
  {
    auto readers = co_await state->readers->lock();
    auto& slot = (*readers)[libraryId];
    // registered anew with other credentials: the old processes end with their last read
    if (!slot || !(slot->credentials() == *credentials)) slot = std::make_shared<LibraryReader>(*credentials);
    // This handle keeps the reader alive through the read, even if another call replaces the slot
    // meanwhile.
    reader = slot;
  }
  std::vector<smb::SmbReadRequest> requests;
  for (const AskedFile& file : asked)
    if (!file.refused) requests.push_back(file.request);
  auto read = [reader, requests = std::move(requests)]() mutable { return reader->reader().read(std::move(requests)); };
  std::vector<smb::SmbReadResult> results = co_await ctx.runtime.onBlocking(std::move(read));

  std::string out;
  putLittleEndian(out, asked.size(), 4);
  auto next = results.begin();
  for (const AskedFile& file : asked) {
    if (file.refused) {
      putFailure(out, *file.refused);
      continue;
    }
    // Relies on one result per request, in request order: with files A, B and C where B is
    // refused, the second result belongs to C.
    const smb::SmbReadResult& result = *next++;
    if (const auto* error = std::get_if<smb::SmbError>(&result)) {
      putFailure(out, error->what());
      continue;
    }
    const auto& windows = std::get<smb::SmbFileWindows>(result);
    out.push_back(1);
    putLittleEndian(out, windows.size, 8);
    putLittleEndian(out, windows.windows.size(), 4);
    for (const std::string& bytes : windows.windows) {
      putLittleEndian(out, bytes.size(), 4);
      out += bytes;
    }
  }
  co_return Json::binary(Json::binary_t::container_type(out.begin(), out.end()));
}
}  // namespace

// `credentials_` is declared before `reader_` and so is initialised first; the logon must be built
// from the member because the parameter has been moved from by then.
LibraryReader::LibraryReader(SmbCredentials credentials, smb::SmbReaderOptions options)
    : credentials_(std::move(credentials)), reader_(readerLogon(credentials_), std::move(options)) {}

smb::SmbLogon readerLogon(const SmbCredentials& credentials) {
  smb::SmbLogon logon;
  try {
    logon.shareUrl = UncPath::parse(UncPath::text(credentials.host, credentials.share)).url();
  } catch (const InvalidUncPath& e) {
    throw SmbCommandError(std::string("Invalid UNC path: ") + e.what());
  }
  logon.port = credentials.port;
  // A given user is the sole attempt, with no fall back to guest when it is rejected. Without a
  // user name, a stored password is ignored.
  if (!credentials.username.empty())
    logon.attempts = {{credentials.username, credentials.password}};
  else
    logon.attempts = {{"Guest", ""}, {"anonymous", ""}, {"", ""}};
  return logon;
}

void registerSmbWindowsCommand(shell::CommandTable& table, std::shared_ptr<SmbState> state) {
  table.addTask("read_smb_windows", [state](CommandContext ctx) { return readSmbWindows(std::move(ctx), state); });
}

}  // namespace korvel::smb_scan
