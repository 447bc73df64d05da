#pragma once
// The process-wide log: records (level, target, message) filtered by level per target and written
// as "Korvel | [LEVEL] message" to standard output and to logs/Korvel.log. Thread-safe; logging
// never throws and never fails the operation that logs.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

const char* levelName(Level level);

// Targets whose chatter is held to Warn: the native HTTP client and its connection layer, the SMB
// client and its authentication layer, and D-Bus.
inline constexpr std::string_view kCurlTarget = "libcurl";
inline constexpr std::string_view kHttpTarget = "libcurl::connection";
inline constexpr std::string_view kSmbTarget = "libsmbclient";
inline constexpr std::string_view kSmbAuthTarget = "libsmbclient::auth";
inline constexpr std::string_view kDbusTarget = "dbus";

// The minimum levels: a general one and per-target ones that cover the target and every
// target beneath it ("name::...").
class LevelFilter {
 public:
  explicit LevelFilter(Level general = Level::Info);
  void set(std::string target, Level minimum);
  bool passes(Level level, std::string_view target) const;

  static LevelFilter standard();

 private:
  Level general_;
  std::map<std::string, Level, std::less<>> targets_;
};

// "Korvel | [LEVEL] message", without the line feed.
std::string formatLine(Level level, std::string_view message);

// What a line must never carry: every registered secret (the SMB proxy's, for one) is written
// as "[secret]", and the value of a `code=` query parameter (a pairing code inside an address)
// as "[code]". Secrets shorter than kMinimumSecret bytes are not registered: blanking them would
// garble ordinary words. Thread-safe.
inline constexpr std::size_t kMinimumSecret = 8;
void redact(std::string secret);
// `message` with every registered secret and pairing code blanked.
std::string withoutSecrets(std::string_view message);

// One log file with the delete-and-begin-anew rule: a line that would take a non-empty file past
// the limit first replaces the file with an empty one. Not thread-safe on its own.
class RotatingFile {
 public:
  static constexpr std::size_t kLimit = 40000;
  // Creates the folder and opens (or replaces, when already full) the file; throws on failure.
  explicit RotatingFile(std::filesystem::path path, std::size_t limit = kLimit);
  ~RotatingFile();
  // Appends one line (with its line feed); throws std::system_error on a write failure.
  void write(std::string_view lineWithNewline);
  std::size_t size() const noexcept { return size_; }

 private:
  void reopen(bool truncate);
  std::filesystem::path path_;
  std::size_t limit_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

// Sets up the process log: the standard filter, standard output, and the file in `logFolder`.
// Throws when the folder cannot be created or the file cannot be opened.
void init(const std::filesystem::path& logFolder, std::string_view productName);
// For tests: routes lines to a file and/or standard output with a given filter.
void initWith(LevelFilter filter, std::unique_ptr<RotatingFile> file, bool toStdout);

// Writes one record; records before init() are dropped.
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view m) { write(Level::Error, target, m); }
inline void warn(std::string_view target, std::string_view m) { write(Level::Warn, target, m); }
inline void info(std::string_view target, std::string_view m) { write(Level::Info, target, m); }
inline void debug(std::string_view target, std::string_view m) { write(Level::Debug, target, m); }

}  // namespace korvel::log
