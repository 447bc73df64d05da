/*
 * Filters log records by target, blanks secrets in those that pass and writes them to standard
 * output and a size-bounded file. Two function-local singletons hold the shared state, the sink
 * and the list of secrets, each behind its own mutex. write() takes the secrets' mutex while it
 * holds the sink's, and redact() takes only the secrets', so code that holds the secrets' mutex
 * must not log.
 */
#include "base/Log.hxx"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace korvel::log {

const char* levelName(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

LevelFilter::LevelFilter(Level general) : general_(general) {}

void LevelFilter::set(std::string target, Level minimum) { targets_[std::move(target)] = minimum; }

bool LevelFilter::passes(Level level, std::string_view target) const {
  Level minimum = general_;
  std::string_view t = target;
  // Goes from the full target to its parents, so the most specific entry wins. Under the standard
  // filter "libsmbclient::auth::x" has no entry, its parent "libsmbclient::auth" gives Warn (2),
  // and an Info record (3) is held back. A target with no entry on its path keeps the general
  // level.
  while (true) {
    if (auto it = targets_.find(t); it != targets_.end()) {
      minimum = it->second;
      break;
    }
    auto cut = t.rfind("::");
    if (cut == std::string_view::npos) break;
    t = t.substr(0, cut);
  }
  // Lower enum values are more severe.
  return static_cast<int>(level) <= static_cast<int>(minimum);
}

LevelFilter LevelFilter::standard() {
  LevelFilter f(Level::Info);
  for (auto t : {kCurlTarget, kHttpTarget, kSmbTarget, kSmbAuthTarget, kDbusTarget}) f.set(std::string(t), Level::Warn);
  return f;
}

std::string formatLine(Level level, std::string_view message) {
  std::string line = "Korvel | [";
  line += levelName(level);
  line += "] ";
  line += message;
  return line;
}

RotatingFile::RotatingFile(std::filesystem::path path, std::size_t limit) : path_(std::move(path)), limit_(limit) {
  std::filesystem::create_directories(path_.parent_path());
  reopen(false);
  if (size_ >= limit_) reopen(true);
}

RotatingFile::~RotatingFile() {
  if (fd_ >= 0) ::close(fd_);
}

void RotatingFile::reopen(bool replace) {
  if (fd_ >= 0) {
    ::close(fd_);
    // Cleared before the open below can throw, so that the destructor does not close the same
    // descriptor a second time.
    fd_ = -1;
  }
  if (replace) ::unlink(path_.c_str());
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path_.string());
  struct stat st {};
  // Text already in the file counts towards the limit, since O_APPEND goes on after it.
  size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

void RotatingFile::write(std::string_view line) {
  // With a limit of 40000, a file of 39990 bytes and a line of 20 would reach 40010, so the file
  // is replaced and ends at 20 bytes. An empty file takes even a line longer than the limit, as
  // replacing it would gain no room.
  if (size_ > 0 && size_ + line.size() > limit_) reopen(true);
  std::size_t done = 0;
  while (done < line.size()) {
    auto n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write " + path_.string());
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += line.size();
}

namespace {
struct Secrets {
  std::mutex mutex;
  std::vector<std::string> texts;
};
Secrets& secrets() {
  static Secrets s;
  return s;
}

bool isCodeCharacter(char c) { return c != '&' && c != '#' && c != '"' && c != '\'' && c != ' ' && c != '\t'; }

// Blanks the values of "code=" parameters that follow "?" or "&".
void blankCodes(std::string& text) {
  constexpr std::string_view key = "code=";
  // "?code=123&x=1" becomes "?code=[code]&x=1", while "barcode=5" stays because no "?" or "&"
  // stands before the key. Resuming at the next character is sound after a replacement, as
  // "[code]" does not contain the key.
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    if (at == 0 || (text[at - 1] != '?' && text[at - 1] != '&')) continue;
    std::size_t begin = at + key.size(), end = begin;
    while (end < text.size() && isCodeCharacter(text[end])) ++end;
    if (end > begin) text.replace(begin, end - begin, "[code]");
  }
}
}  // namespace

void redact(std::string secret) {
  if (secret.size() < kMinimumSecret) return;
  auto& s = secrets();
  std::lock_guard lock(s.mutex);
  if (std::find(s.texts.begin(), s.texts.end(), secret) == s.texts.end()) s.texts.push_back(std::move(secret));
}

std::string withoutSecrets(std::string_view message) {
  std::string text(message);
  {
    auto& s = secrets();
    std::lock_guard lock(s.mutex);
    for (const auto& secret : s.texts)
      for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
        text.replace(at, secret.size(), "[secret]");
  }
  blankCodes(text);
  return text;
}

namespace {
struct Sink {
  std::mutex mutex;
  bool ready = false;
  LevelFilter filter;
  std::unique_ptr<RotatingFile> file;
  bool toStdout = true;
};
Sink& sink() {
  static Sink s;
  return s;
}
}  // namespace

void initWith(LevelFilter filter, std::unique_ptr<RotatingFile> file, bool toStdout) {
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  s.filter = std::move(filter);
  s.file = std::move(file);
  s.toStdout = toStdout;
  s.ready = true;
}

void init(const std::filesystem::path& logFolder, std::string_view productName) {
  // Opened before initWith() takes the lock, so a failure here leaves the current sink as it was.
  auto file = std::make_unique<RotatingFile>(logFolder / (std::string(productName) + ".log"));
  initWith(LevelFilter::standard(), std::move(file), true);
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& s = sink();
  // Held through both outputs: it keeps the lines in one order and guards the file, which has no
  // lock of its own. Failures below go to stderr because calling write() again would lock this
  // same mutex twice.
  std::lock_guard lock(s.mutex);
  if (!s.ready || !s.filter.passes(level, target)) return;
  std::string line = formatLine(level, withoutSecrets(message));
  line += '\n';
  if (s.toStdout) {
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
      std::fprintf(stderr, "log: failed to write record to stdout: %s\n", std::strerror(errno));
  }
  if (s.file) {
    try {
      s.file->write(line);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "log: failed to write record to the log file: %s\n", e.what());
    }
  }
}

}  // namespace korvel::log
