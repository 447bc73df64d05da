/*
 * A short list of open files behind one mutex, which stays held during the open itself. No timer
 * runs: idle entries are dropped when takeOrOpen() is next called.
 */
#include "commands/smb_scan/RecentFiles.hxx"

#include <algorithm>

namespace korvel::smb_scan {

void RecentFiles::dropIdle(Clock::time_point now) {
  entries_.remove_if([&](const Entry& e) { return now - e.used >= maxIdle_; });
}

std::shared_ptr<smb::SmbFile> RecentFiles::takeOrOpen(const std::string& url, const Opener& open, bool& reused) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  dropIdle(now);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.url == url; });
  if (it != entries_.end()) {
    it->used = now;
    entries_.splice(entries_.begin(), entries_, it);
    reused = true;
    return it->file;
  }
  reused = false;
  auto file = open();
  // The clock is read again because a slow open could otherwise leave the new entry already idle.
  entries_.push_front(Entry{url, file, Clock::now()});
  while (entries_.size() > capacity_) entries_.pop_back();
  return file;
}

void RecentFiles::forget(const std::string& url, const std::shared_ptr<smb::SmbFile>& file) {
  std::lock_guard lock(mutex_);
  // The pointer is compared too, so a newer file kept for the same address stays.
  entries_.remove_if([&](const Entry& e) { return e.url == url && e.file == file; });
}

}  // namespace korvel::smb_scan
