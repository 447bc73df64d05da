/*
 * Downloads a track into a Spool and hands the body on as a byte source for the decoder.
 * fetchTrackSource sends download() to the blocking pool, where the write callback feeds each
 * chunk to the Spool. The outcome returns as a plain Download value, and the coroutine then turns
 * a failure text or a status outside 200 to 299 into a CommandFailure.
 */
#include "commands/player/TrackFetch.hxx"

#include "commands/player/PlayerLog.hxx"
#include "shell/CommandFailure.hxx"
#include "wrap/curl/CurlEasy.hxx"

#include <boost/beast/http/status.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace korvel::player {

// Only the first four bytes count and case matters, so "https" passes as well, while "HTTP" is
// taken for a file path.
bool isDownloadAddress(const std::string& address) { return address.rfind("http", 0) == 0; }

std::string statusText(long status) {
  namespace http = boost::beast::http;
  std::string text = std::to_string(status) + " ";
  // The range test keeps a negative status from wrapping to a huge number in the cast to unsigned.
  auto known =
      status >= 0 && status <= 999 ? http::int_to_status(static_cast<unsigned>(status)) : http::status::unknown;
  if (known == http::status::unknown) return text + "<unknown status code>";
  return text + std::string(http::obsolete_reason(known));
}

// `first` is the slash that opens the path and `second` the one that ends its first segment. A
// path /k1/smb/a.flac is printed as /…/smb/a.flac; an address without "/smb/" at `second` comes
// back unchanged.
std::string printableAddress(const std::string& address) {
  const auto scheme = address.find("://");
  if (scheme == std::string::npos) return address;
  const auto first = address.find('/', scheme + 3);
  if (first == std::string::npos) return address;
  const auto second = address.find('/', first + 1);
  if (second == std::string::npos || address.compare(second, 5, "/smb/") != 0) return address;
  return address.substr(0, first + 1) + "\u2026" + address.substr(second);
}

namespace {

// The body as it arrives: in memory until it would pass kMemoryCap, then in a temporary file
// that has no name (it disappears with its descriptor).
class Spool {
 public:
  explicit Spool(std::uint64_t maxBytes) : maxBytes_(maxBytes) {}
  ~Spool() {
    if (fd_ >= 0) ::close(fd_);
  }
  // False when the spool file cannot be made or written (the text says why).
  bool append(std::string_view chunk) {
    // Checked before anything is stored, so a refused chunk leaves the spool as it was. The shift
    // turns bytes into MiB: a limit of 1 << 30 is reported as 1024 MiB.
    if (size() + chunk.size() > maxBytes_) {
      failure_ = "the track is larger than " + std::to_string(maxBytes_ >> 20) + " MiB";
      return false;
    }
    // A body of exactly kMemoryCap bytes still stays in memory. Once fd_ is open this branch is
    // closed for good and later chunks go straight to the file.
    if (fd_ < 0 && memory_.size() + chunk.size() <= kMemoryCap) {
      memory_.insert(memory_.end(), chunk.begin(), chunk.end());
      return true;
    }
    if (fd_ < 0 && !openFile()) return false;
    return writeAll(chunk.data(), chunk.size());
  }
  std::size_t size() const { return fd_ >= 0 ? fileSize_ : memory_.size(); }
  const std::string& failure() const { return failure_; }
  // Call it once, after the last append: it gives the content away. The exchange leaves -1 in fd_,
  // so the destructor does not close the descriptor under the new source.
  FetchedTrack finish() {
    if (fd_ < 0)
      return std::make_unique<ffmpeg::MemoryByteSource>(
          std::make_shared<const std::vector<std::uint8_t>>(std::move(memory_)));
    return std::make_unique<ffmpeg::FileByteSource>(std::exchange(fd_, -1));
  }

 private:
  bool openFile() {
    const std::string folder = std::filesystem::temp_directory_path().string();
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {  // a file system without O_TMPFILE: a named file, unlinked at once
      std::string name = folder + "/korvel-track-XXXXXX";
      // mkostemp writes the chosen name over the X's in place, so unlink below gets the real name.
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd_ >= 0) ::unlink(name.c_str());
    }
    if (fd_ < 0) {
      failure_ = std::strerror(errno);
      return false;
    }
    // The bytes gathered so far must go in before the new chunk, or the body would be out of
    // order. The swap then frees the buffer, which clear() would keep allocated.
    const bool written = writeAll(memory_.data(), memory_.size());
    std::vector<std::uint8_t>().swap(memory_);
    return written;
  }
  // A write may take fewer bytes than asked, so the loop moves on by what was accepted and repeats
  // after a signal. A result of 0 sets no errno, hence ENOSPC is reported for it.
  bool writeAll(const void* data, std::size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
      const auto n = ::write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure_ = std::strerror(n < 0 ? errno : ENOSPC);
        return false;
      }
      p += n;
      size -= static_cast<std::size_t>(n);
      fileSize_ += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::uint64_t maxBytes_;
  std::vector<std::uint8_t> memory_;
  int fd_ = -1;
  std::size_t fileSize_ = 0;
  std::string failure_;
};

// Either the body or the failure's text; CommandFailure is thrown on the async side.
struct Download {
  // Null unless the status is within 200 to 299 and `failure` is empty.
  FetchedTrack body;
  std::size_t size = 0;
  long status = 0;
  std::string failure;
};

Download download(const std::string& address, std::uint64_t maxBytes) {
  Download result;
  Spool spool(maxBytes);
  try {
    curl::Easy easy;
    easy.url(address).followRedirects(true);
    easy.onWrite([&](std::string_view chunk) {
      // The status is already known when body bytes arrive, so an error page is dropped at its
      // first chunk.
      long status = easy.responseCode();
      if (status < 200 || status > 299) return false;  // the error page is not wanted
      return spool.append(chunk);
    });
    try {
      easy.perform();
      result.status = easy.responseCode();
    } catch (const curl::CurlError& e) {
      result.status = easy.responseCode();
      // The spool's reason comes first, because a refused chunk also surfaces as a CurlError,
      // whose text would hide the cause. A break after a good status is a download error, and
      // status 0 means that no response came. Any other status, such as 404, leaves `failure`
      // empty so that fetchTrackSource reports the status itself.
      if (!spool.failure().empty())
        result.failure = "Download error: " + spool.failure();
      else if (result.status >= 200 && result.status <= 299)
        result.failure = "Download error: " + std::string(e.what());
      else if (result.status == 0)
        result.failure = "Network error: " + std::string(e.what());
    }
  } catch (const curl::CurlError& e) {
    result.failure = "Network error: " + std::string(e.what());
  }
  if (result.failure.empty() && result.status >= 200 && result.status <= 299) {
    result.size = spool.size();
    result.body = spool.finish();
  }
  return result;
}

}  // namespace

// The address is taken by value so that the coroutine's frame owns it while the blocking task
// reads it through a reference.
boost::asio::awaitable<FetchedTrack> fetchTrackSource(shell::Runtime& runtime, std::string address,
                                                      std::uint64_t maxBytes) {
  if (!isDownloadAddress(address)) co_return nullptr;
  const std::string shown = printableAddress(address);
  printLine("Fetch | " + shown);
  // The closure holds only a reference : GCC 12 destroys a temporary inside a
  // co_await expression twice.
  const std::string& target = address;
  Download result = co_await runtime.onBlocking([&target, maxBytes] { return download(target, maxBytes); });
  // Tested before the status, since a network failure leaves status 0 and would otherwise be
  // reported as an HTTP answer.
  if (!result.failure.empty()) throw shell::CommandFailure(result.failure);
  if (result.status < 200 || result.status > 299) {
    std::string status = statusText(result.status);
    printErrorLine("HTTP " + status + " | " + shown);
    throw shell::CommandFailure("HTTP " + status + " for " + shown);
  }
  printLine("Fetched | " + std::to_string(result.size) + " bytes | " + shown);
  co_return std::move(result.body);
}

}  // namespace korvel::player
