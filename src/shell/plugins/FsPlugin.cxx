#include "shell/plugins/FsPlugin.hxx"

#include "shell/Shell.hxx"
#include "base/Utf8.hxx"
#include "shell/plugins/AnswerCall.hxx"
#include "shell/plugins/BaseDirectory.hxx"
#include "shell/plugins/ByteRoute.hxx"
#include "shell/plugins/PluginCommands.hxx"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::shell {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failSystem(const char* what, const fs::path& path, int error) {
  throw CommandFailure(std::string("failed to ") + what + " " + path.string() + ": " + std::strerror(error));
}

// Opens `path` with `flags`, refusing anything but a regular file before a byte is read or
// written: a FIFO named like a file would otherwise hold a thread of the shared pool until a
// writer or reader turns up, and a device could answer without end. The open itself does not
// wait (O_NONBLOCK, cleared afterwards); a folder fails with EISDIR.
int openRegular(const fs::path& path, int flags, const char* what, mode_t mode = 0666) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK, mode);
  if (fd < 0) failSystem(what, path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno;
    const bool folder = S_ISDIR(st.st_mode), other = st.st_mode != 0 && !folder;
    ::close(fd);
    if (other) throw CommandFailure(std::string("failed to ") + what + " " + path.string() + ": not a regular file");
    failSystem(what, path, folder ? EISDIR : e);
  }
  if (const int current = ::fcntl(fd, F_GETFL); current >= 0) ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
  return fd;
}

// An open file descriptor, closed once.
class FileResource : public Resource {
 public:
  explicit FileResource(int fd) : fd_(fd) {}
  ~FileResource() override { close(); }
  void close() override {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_), fd_ = -1;
  }
  // Up to `length` bytes at `offset`.
  std::string readAt(std::uint64_t offset, std::uint64_t length) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) throw CommandFailure("the file is closed");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw CommandFailure(std::string("failed to read: ") + std::strerror(errno));
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (offset >= size) return {};
    std::string out(static_cast<std::size_t>(std::min(length, size - offset)), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
      auto n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw CommandFailure(std::string("failed to read: ") + std::strerror(errno));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
  }
  // Writes all of `data` at the file's position (its end when opened to append).
  void write(std::string_view data) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) throw CommandFailure("the file is closed");
    while (!data.empty()) {
      auto n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw CommandFailure(std::string("failed to write: ") + std::strerror(errno));
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  std::mutex mutex_;
  int fd_;
};

// A text file read a batch of lines at a time, so a long file never crosses the bridge whole.
class LineReader : public Resource {
 public:
  LineReader(int fd, fs::path path) : file_(fd), path_(std::move(path)) {}
  void close() override { file_.close(); }
  // The next lines (without their line ends), about `budget` bytes of them; `done` once the
  // last line has been given.
  Json next(std::size_t budget) {
    std::lock_guard lock(mutex_);
    Json lines = Json::array();
    std::size_t given = 0;
    while (!done_ && given < budget) {
      auto end = pending_.find('\n');
      if (end == std::string::npos) {
        std::string more = file_.readAt(offset_, 64 * 1024);
        if (!more.empty()) {
          offset_ += more.size();
          pending_ += more;
          continue;
        }
        done_ = true;
        if (pending_.empty()) break;
        end = pending_.size();  // a last line without a line end
      }
      std::string line = pending_.substr(0, end);
      pending_.erase(0, std::min(end + 1, pending_.size()));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!base::isValidUtf8(line)) throw CommandFailure("the file " + path_.string() + " is not valid UTF-8 text");
      given += line.size() + 1;
      lines.push_back(std::move(line));
    }
    if (done_) file_.close();
    return {{"lines", std::move(lines)}, {"done", done_}};
  }

 private:
  std::mutex mutex_;
  FileResource file_;
  fs::path path_;
  std::uint64_t offset_ = 0;
  std::string pending_;
  bool done_ = false;
};

// A member of the call's `options` record, null when absent.
const Json& option(const CommandArgs& args, const char* key) {
  static const Json none;
  const Json& body = args.body();
  if (!body.is_object()) return none;
  auto options = body.find("options");
  if (options == body.end() || !options->is_object()) return none;
  auto it = options->find(key);
  return it == options->end() ? none : *it;
}

class Resolver {
 public:
  Resolver(const AppPaths& paths, const std::vector<const ScopeLists*>& lists, const FsRuntimeScope* runtime)
      : paths_(paths), lists_(lists), runtime_(runtime) {}

  // The canonical, admitted path of argument `key` (with its base directory `baseKey`).
  fs::path operator()(const CommandArgs& args, const char* key = "path", const char* baseKey = "baseDir") const {
    return admitted(args, args.text(key), key, baseKey);
  }

  // The canonical, admitted form of `requested`, a path the call names in argument `key`.
  fs::path admitted(const CommandArgs& args, const std::string& requested, const char* key,
                    const char* baseKey = "baseDir") const {
    if (requested.empty()) throw CommandFailure(args.argumentError(key, "the path is empty"));
    if (requested.find('\0') != std::string::npos)
      throw CommandFailure(args.argumentError(key, "the path holds a NUL character"));
    fs::path p(requested);
    if (auto base = option(args, baseKey); base.is_string())
      p = baseDirectory(paths_, base.get<std::string>()) / p;
    else if (!base.is_null())
      throw CommandFailure(
          args.argumentError("options", std::string("invalid type: `") + baseKey + "` must be a string"));
    if (!p.is_absolute()) throw CommandFailure("path must be absolute or name a base directory: " + requested);
    try {
      return requireScopedPath(p, lists_, paths_.localData, runtime_);
    } catch (const ForbiddenPath&) {
      throw ForbiddenPath(p.string());
    }
  }

 private:
  const AppPaths& paths_;
  const std::vector<const ScopeLists*>& lists_;
  const FsRuntimeScope* runtime_;
};

std::string readWhole(const fs::path& path) {
  FileResource file(openRegular(path, O_RDONLY | O_CLOEXEC, "open"));
  return file.readAt(0, UINT64_MAX);
}

void writeAll(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    auto n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      failSystem("write", path, e);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Replaces `path` with `data` through a temporary file beside it; appends in place with `append`.
void writeFile(const fs::path& path, std::string_view data, bool append) {
  if (append) {
    int fd = openRegular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, "open");
    writeAll(fd, data, path);
    ::close(fd);
    return;
  }
  if (fs::is_directory(path)) failSystem("write", path, EISDIR);
  fs::path temp = path.parent_path() / ("." + path.filename().string() + "." + randomHex(6) + ".part");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) failSystem("create", path, errno);
  writeAll(fd, data, path);
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    failSystem("write", path, e);
  }
}

void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The descriptor of `path` opened for reading, with its status in `st`; anything but a regular
// file is refused.
int openForReading(const fs::path& path, struct stat& st) {
  int fd = openRegular(path, O_RDONLY | O_CLOEXEC, "open");
  ::fstat(fd, &st);
  return fd;
}

// A file's size, its first and last bytes, and the resource id it stays open under (0: closed).
struct Windows {
  std::uint64_t size = 0;
  std::uint32_t rid = 0;
  std::string head;
  std::string tail;
};

// Opens the file and reads its first `head` bytes and its last `tail` bytes, the two windows never
// overlapping. When the windows hold the whole file, or `keepOpen` is false, it is closed at once
// (resource id 0); otherwise it stays open for reads by resource id until the page closes it.
Windows openWindows(const fs::path& path, std::uint64_t head, std::uint64_t tail, ResourceTable& resources,
                    bool keepOpen = true) {
  constexpr std::uint64_t kLimit = 4 << 20;  // a window is a few blocks of tags, never a file
  if (head > kLimit || tail > kLimit) throw CommandFailure("read_windows: a window is at most 4 MiB");
  struct stat st {};
  auto file = std::make_shared<FileResource>(openForReading(path, st));
  Windows windows;
  windows.size = static_cast<std::uint64_t>(st.st_size);
  windows.head = file->readAt(0, head);
  auto tailStart = std::max<std::uint64_t>(windows.head.size(), windows.size > tail ? windows.size - tail : 0);
  if (tailStart < windows.size) windows.tail = file->readAt(tailStart, windows.size - tailStart);
  if (!keepOpen || windows.head.size() + windows.tail.size() >= windows.size)
    file->close();
  else
    windows.rid = resources.add(file);
  return windows;
}

// `read_windows {path, head, tail}`: a file's windows in one call. Answer layout, little-endian:
//   u64 size, u32 resource id, u32 head length, the head bytes, then the tail bytes.
Json readWindows(const fs::path& path, std::uint64_t head, std::uint64_t tail, ResourceTable& resources) {
  Windows windows = openWindows(path, head, tail, resources);
  std::string out;
  out.reserve(16 + windows.head.size() + windows.tail.size());
  putLittleEndian(out, windows.size, 8);
  putLittleEndian(out, windows.rid, 4);
  putLittleEndian(out, windows.head.size(), 4);
  out += windows.head;
  out += windows.tail;
  return bytesValue(std::move(out));
}

// `read_windows {paths, head, tail, keepOpen?}`: the windows of several files in one call (the
// files of one folder, say), each path checked against the scope on its own. A file that cannot be
// read fails alone, with the text the one-file call would fail with. With `keepOpen` false every
// file is closed once its windows are read (resource id 0), which spares the page one close per
// file when the windows are all it is likely to need. Answer layout, little-endian:
//   u32 count, then per file either u8 1 and the one-file answer's fields with a u32 tail length
//   before the bytes (u64 size, u32 resource id, u32 head length, u32 tail length, head, tail),
//   or u8 0, a u32 length and the failure's UTF-8 text.
Json readWindowsOfFiles(const CommandArgs& args, const Resolver& resolve, std::uint64_t head, std::uint64_t tail,
                        ResourceTable& resources) {
  constexpr std::size_t kMostFiles = 64;
  constexpr std::uint64_t kMostBytes = 32 << 20;  // the whole answer
  const Json& paths = args.member("paths");
  if (!paths.is_array() || paths.size() > kMostFiles)
    throw CommandFailure(args.argumentError("paths", "expected a list of at most 64 paths"));
  if (head > kMostBytes || tail > kMostBytes || (head + tail) * paths.size() > kMostBytes)
    throw CommandFailure("read_windows: the windows of all the files are at most 32 MiB");
  const bool keepOpen = args.booleanOr("keepOpen", true);
  std::string out;
  putLittleEndian(out, paths.size(), 4);
  for (const Json& path : paths) {
    try {
      if (!path.is_string()) throw CommandFailure(args.argumentError("paths", "every path must be a string"));
      Windows windows =
          openWindows(resolve.admitted(args, path.get<std::string>(), "paths"), head, tail, resources, keepOpen);
      out.push_back(1);
      putLittleEndian(out, windows.size, 8);
      putLittleEndian(out, windows.rid, 4);
      putLittleEndian(out, windows.head.size(), 4);
      putLittleEndian(out, windows.tail.size(), 4);
      out += windows.head;
      out += windows.tail;
    } catch (const std::exception& e) {
      std::string text = e.what();
      out.push_back(0);
      putLittleEndian(out, text.size(), 4);
      out += text;
    }
  }
  return bytesValue(std::move(out));
}

bool flag(const CommandArgs& args, const char* key) {
  const Json& v = option(args, key);
  if (v.is_null()) return false;
  if (!v.is_boolean())
    throw CommandFailure(args.argumentError("options", std::string("invalid type: `") + key + "` must be a boolean"));
  return v.get<bool>();
}

// The open(2) flags of `open`'s options: read-only without any; `write`, `append`, `truncate`,
// `create` and `createNew` as their names say. Links are never followed at the last step.
int openFlags(const CommandArgs& args) {
  bool read = flag(args, "read"), write = flag(args, "write"), append = flag(args, "append");
  bool truncate = flag(args, "truncate"), create = flag(args, "create"), createNew = flag(args, "createNew");
  bool writes = write || append;
  if ((truncate || create || createNew) && !writes)
    throw CommandFailure("open: `truncate`, `create` and `createNew` need `write` or `append`");
  if (truncate && append) throw CommandFailure("open: `truncate` and `append` exclude each other");
  int flags = O_CLOEXEC | O_NOFOLLOW;
  flags |= !writes ? O_RDONLY : read ? O_RDWR : O_WRONLY;
  if (append) flags |= O_APPEND;
  if (truncate) flags |= O_TRUNC;
  if (createNew)
    flags |= O_CREAT | O_EXCL;
  else if (create)
    flags |= O_CREAT;
  return flags;
}

std::shared_ptr<FileResource> fileOf(const CommandArgs& args, const ResourceTable& resources) {
  auto rid = args.u64("rid");
  auto file = rid <= UINT32_MAX ? resources.get<FileResource>(static_cast<std::uint32_t>(rid)) : nullptr;
  if (!file) throw CommandFailure("resource id " + std::to_string(rid) + " is invalid");
  return file;
}

// What one command of the plugin works with: its arguments, the path check of its call and the
// plugin's open files.
struct FsCall {
  const CommandArgs& args;
  const Resolver& resolve;
  ResourceTable& resources;
};

// Runs on the blocking pool; throws CommandFailure or ForbiddenPath.
using FsCommand = Json (*)(const FsCall&);

Json readFileCommand(const FsCall& c) {
  if (c.args.body().contains("rid"))
    return bytesValue(fileOf(c.args, c.resources)->readAt(c.args.u64("offset"), c.args.u64("length")));
  return bytesValue(readWhole(c.resolve(c.args)));
}

Json openCommand(const FsCall& c) {
  auto path = c.resolve(c.args);
  int fd = openRegular(path, openFlags(c.args), "open");
  struct stat st {};
  ::fstat(fd, &st);
  auto rid = c.resources.add(std::make_shared<FileResource>(fd));
  return {{"rid", rid}, {"size", static_cast<std::uint64_t>(st.st_size)}};
}

Json readWindowsCommand(const FsCall& c) {
  if (c.args.body().is_object() && c.args.body().contains("paths"))
    return readWindowsOfFiles(c.args, c.resolve, c.args.u64("head"), c.args.u64("tail"), c.resources);
  return readWindows(c.resolve(c.args), c.args.u64("head"), c.args.u64("tail"), c.resources);
}

Json readTextFileCommand(const FsCall& c) {
  auto path = c.resolve(c.args);
  auto text = readWhole(path);
  if (!base::isValidUtf8(text)) throw CommandFailure("the file " + path.string() + " is not valid UTF-8 text");
  return text;
}

Json writeCommand(const FsCall& c) {
  auto data = bytesArgument(c.args, "data");
  fileOf(c.args, c.resources)->write(data);
  return data.size();
}

Json readTextFileLinesCommand(const FsCall& c) {
  auto path = c.resolve(c.args);
  struct stat st {};
  return c.resources.add(std::make_shared<LineReader>(openForReading(path, st), path));
}

Json readTextFileLinesNextCommand(const FsCall& c) {
  auto rid = c.args.u64("rid");
  auto reader = rid <= UINT32_MAX ? c.resources.get<LineReader>(static_cast<std::uint32_t>(rid)) : nullptr;
  if (!reader) throw CommandFailure("resource id " + std::to_string(rid) + " is invalid");
  auto batch = reader->next(64 * 1024);
  if (batch["done"].get<bool>()) c.resources.close(static_cast<std::uint32_t>(rid));
  return batch;
}

Json writeFileCommand(const FsCall& c) {
  auto path = c.resolve(c.args);
  writeFile(path, bytesArgument(c.args, "data"), flag(c.args, "append"));
  return nullptr;
}

Json writeTextFileCommand(const FsCall& c) {
  auto path = c.resolve(c.args);
  writeFile(path, c.args.text("data"), flag(c.args, "append"));
  return nullptr;
}

Json existsCommand(const FsCall& c) {
  std::error_code ec;
  return fs::exists(c.resolve(c.args), ec);
}

Json mkdirCommand(const FsCall& c) {
  auto path = c.resolve(c.args);
  std::error_code ec;
  if (flag(c.args, "recursive")) {
    fs::create_directories(path, ec);
    if (ec) failSystem("create the folder", path, ec.value());
    if (!fs::is_directory(path)) failSystem("create the folder", path, EEXIST);
  } else if (::mkdir(path.c_str(), 0777) != 0) {
    failSystem("create the folder", path, errno);
  }
  return nullptr;
}

Json removeCommand(const FsCall& c) {
  auto path = c.resolve(c.args);
  std::error_code ec;
  if (flag(c.args, "recursive") && fs::is_directory(fs::symlink_status(path))) {
    fs::remove_all(path, ec);
    if (ec) failSystem("remove", path, ec.value());
  } else if (::remove(path.c_str()) != 0) {
    failSystem("remove", path, errno);
  }
  return nullptr;
}

Json renameCommand(const FsCall& c) {
  auto from = c.resolve(c.args, "oldPath", "oldPathBaseDir");
  auto to = c.resolve(c.args, "newPath", "newPathBaseDir");
  if (::rename(from.c_str(), to.c_str()) != 0) failSystem("rename", from, errno);
  return nullptr;
}

Json readDirCommand(const FsCall& c) {
  auto path = c.resolve(c.args);
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) failSystem("read the folder", path, ec.value());
  Json entries = Json::array();
  for (const auto& entry : it) {
    std::error_code e1, e2;
    auto link = entry.symlink_status(e1);
    auto target = entry.status(e2);
    entries.push_back({{"name", entry.path().filename().string()},
                       {"isDirectory", fs::is_directory(target)},
                       {"isFile", fs::is_regular_file(target)},
                       {"isSymlink", fs::is_symlink(link)}});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Json& a, const Json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
  return entries;
}

Json createCommand(const FsCall& c) {
  auto path = c.resolve(c.args);
  ::close(openRegular(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, "create"));
  return nullptr;
}

const PluginCommands<FsCommand> kCommands{
    {"read_file", readFileCommand},
    {"open", openCommand},
    {"read_windows", readWindowsCommand},
    {"read_text_file", readTextFileCommand},
    {"read_text_file_lines", readTextFileLinesCommand},
    {"read_text_file_lines_next", readTextFileLinesNextCommand},
    {"write_file", writeFileCommand},
    {"write_text_file", writeTextFileCommand},
    {"write", writeCommand},
    {"exists", existsCommand},
    {"mkdir", mkdirCommand},
    {"remove", removeCommand},
    {"rename", renameCommand},
    {"read_dir", readDirCommand},
    {"create", createCommand},
};

}  // namespace

FsPlugin::FsPlugin(std::shared_ptr<FsRuntimeScope> runtimeScope, std::shared_ptr<ResourceTable> resources)
    : runtimeScope_(std::move(runtimeScope)), resources_(std::move(resources)) {}

void FsPlugin::setup(Shell& shell) { installByteRoute(shell); }

bool FsPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
                      Reply reply) {
  const FsCommand* handler = kCommands.find(command);
  if (!handler) return false;
  // The scope lists live in the permission set, which outlives every call; the work runs later.
  boost::asio::post(shell.runtime().blockingPool(),
                    [this, &shell, handler, args = std::move(args), lists = scopeListsOf(scopes), reply] {
                      answerCall(reply, [&] {
                        Resolver resolve(shell.paths(), lists, runtimeScope_.get());
                        return (*handler)({args, resolve, *resources_});
                      });
                    });
  return true;
}

}  // namespace korvel::shell
