/*
 * Keeps one secret stable from run to run. Loading accepts the first line of the file only when it
 * is a regular file owned by the effective user and the line is well formed; otherwise a new
 * secret is made and stored. Storing reports no failure, so the caller gets a usable secret either
 * way.
 */
#include "commands/smb_scan/ProxySecret.hxx"

#include "net/SecretToken.hxx"

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::smb_scan {

namespace fs = std::filesystem;

namespace {
bool wellFormed(std::string_view text) {
  return text.size() == ProxySecret::kHexLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Written under a temporary name created with mode 0600 and renamed over the old file.
void store(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  ::chmod(file.parent_path().c_str(), 0700);
  const fs::path temporary = file.string() + ".tmp";
  ::unlink(temporary.c_str());
  // With the leftover unlinked, O_EXCL ensures a newly created file, so mode 0600 applies rather
  // than that of an older one.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const std::string line = text + "\n";
  // A short write counts as failure, and the sync comes before the rename so that the final name
  // does not point at unwritten data.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) ::unlink(temporary.c_str());
}
}  // namespace

ProxySecret ProxySecret::loadOrCreate(const fs::path& file) {
  struct stat info {};
  // lstat() does not follow a symbolic link, so a link fails the regular-file test and is replaced
  // by the rename.
  if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    if (wellFormed(text)) {
      if ((info.st_mode & 077) != 0) ::chmod(file.c_str(), 0600);
      return ProxySecret(text);
    }
  }
  ProxySecret secret = ephemeral();
  store(file, secret.text_);
  return secret;
}

// 16 random bytes at two digits each give the 32 that wellFormed() asks for at the next load.
ProxySecret ProxySecret::ephemeral() { return ProxySecret(net::randomHex(kHexLength / 2)); }

bool ProxySecret::matches(std::string_view offered) const noexcept { return net::equalInConstantTime(offered, text_); }

}  // namespace korvel::smb_scan
