/*
 * Serves bytes from memory or from a file descriptor through the same read and seek calls. Each
 * source keeps its own position, which read() advances by the bytes delivered and seekTo()
 * replaces. The file source takes its size once, at construction, so a file that grows later still
 * reports the earlier length.
 */
#include "wrap/ffmpeg/ByteSource.hxx"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korvel::ffmpeg {

MemoryByteSource::MemoryByteSource(Bytes bytes) : bytes_(std::move(bytes)) {
  // A null buffer is replaced by an empty one, because read() and size() dereference it unchecked.
  if (!bytes_) bytes_ = std::make_shared<const std::vector<std::uint8_t>>();
}

int MemoryByteSource::read(std::uint8_t* out, int size) {
  // This cannot wrap below zero, since seekTo() keeps the position within the size: with 10 bytes
  // and position 8, a read of 4 copies 2.
  std::size_t left = bytes_->size() - position_;
  std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
  std::memcpy(out, bytes_->data() + position_, n);
  position_ += n;
  return static_cast<int>(n);
}

std::int64_t MemoryByteSource::seekTo(std::int64_t offset) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes_->size()) return AVERROR(EINVAL);
  position_ = static_cast<std::size_t>(offset);
  return offset;
}

FileByteSource::FileByteSource(const std::filesystem::path& path) {
  // A FIFO, a device or a socket named like a track is refused before it is opened (opening a
  // FIFO would wait for a writer); O_NONBLOCK covers one swapped in between the two looks.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category());
  if (!S_ISREG(info.st_mode)) throw NotARegularFile();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category());
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    // Saved first because close() may overwrite errno.
    int error = errno;
    ::close(fd_);
    if (S_ISREG(info.st_mode)) throw std::system_error(error, std::generic_category());
    throw NotARegularFile();
  }
  size_ = info.st_size;
}

FileByteSource::FileByteSource(int fd) : fd_(fd) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category());
  }
  size_ = info.st_size;
}

FileByteSource::~FileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

int FileByteSource::read(std::uint8_t* out, int size) {
  while (true) {
    // pread is given the offset, so the descriptor's own file offset is neither used nor moved.
    ssize_t n = ::pread(fd_, out, static_cast<std::size_t>(size), position_);
    if (n >= 0) {
      position_ += n;
      return static_cast<int>(n);
    }
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t FileByteSource::seekTo(std::int64_t offset) {
  if (offset < 0) return AVERROR(EINVAL);
  // An offset past the end is accepted here; the next read then returns 0, the end.
  position_ = offset;
  return offset;
}

}  // namespace korvel::ffmpeg
