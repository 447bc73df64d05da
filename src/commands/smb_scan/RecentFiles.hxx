#pragma once
// The files of one SMB client opened lately by the proxy, kept open a moment for the next
// requests of the same file. A tag reader asks for a file's head and its tail at once, and
// sometimes a few bytes more: each open costs the server two round trips (the open and the size)
// and its close one more, all behind the process-wide libsmbclient lock, so a file opened once
// for all of them takes that lock for some three fifths of the time. A file is handed out again
// only while it was used less than `maxIdle` ago; beyond `capacity` files the least recently
// used is let go.
// Letting go drops this table's reference only: the file closes when its last user is done, on
// the thread its deleter chooses (the proxy's post the close to the blocking pool).
#include "wrap/smbclient/SmbContext.hxx"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace korvel::smb_scan {

// How long after its last use a kept file is handed out again: a tag reader's requests of one
// file come within milliseconds of each other; a file changed on the share is seen anew once
// this has passed.
inline constexpr std::chrono::milliseconds kRecentFileIdle{500};

class RecentFiles {
 public:
  using Clock = std::chrono::steady_clock;
  using Opener = std::function<std::shared_ptr<smb::SmbFile>()>;

  explicit RecentFiles(std::size_t capacity = 16, Clock::duration maxIdle = kRecentFileIdle) noexcept
      : capacity_(capacity), maxIdle_(maxIdle) {}

  // The file kept for `url`, or the one `open` opens (then kept). `reused` tells which. Opens
  // of this table run one at a time, so two requests of one file at once share one open. What
  // `open` throws passes through, and nothing is kept. Blocks while `open` does.
  std::shared_ptr<smb::SmbFile> takeOrOpen(const std::string& url, const Opener& open, bool& reused);

  // Lets go of the file kept for `url`, if it is `file` (a read of it failed). Does not block.
  void forget(const std::string& url, const std::shared_ptr<smb::SmbFile>& file);

 private:
  struct Entry {
    std::string url;
    std::shared_ptr<smb::SmbFile> file;
    Clock::time_point used;
  };
  void dropIdle(Clock::time_point now);

  std::mutex mutex_;
  std::list<Entry> entries_;  // the most recently used first
  std::size_t capacity_;
  Clock::duration maxIdle_;
};

}  // namespace korvel::smb_scan
