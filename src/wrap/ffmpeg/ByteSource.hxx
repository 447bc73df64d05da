#pragma once
// The bytes a container is read from: a shared in-memory buffer or an open file. Both know their
// length and can seek, which is what the demuxer is told.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace korvel::ffmpeg {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `out`; 0 at the end. Returns a negative AVERROR on failure.
  virtual int read(std::uint8_t* out, int size) = 0;
  // Moves to `offset` from the start; returns the new position or a negative AVERROR.
  virtual std::int64_t seekTo(std::int64_t offset) = 0;
  virtual std::int64_t position() const = 0;
  virtual std::int64_t size() const = 0;
};

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Reads a byte buffer that it shares; the buffer lives as long as the source.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(Bytes bytes);
  int read(std::uint8_t* out, int size) override;
  std::int64_t seekTo(std::int64_t offset) override;
  std::int64_t position() const override { return static_cast<std::int64_t>(position_); }
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_->size()); }

 private:
  Bytes bytes_;
  std::size_t position_ = 0;
};

// A track path that names a FIFO, a device, a socket or a folder.
class NotARegularFile : public std::runtime_error {
 public:
  NotARegularFile() : std::runtime_error("Not a regular file") {}
};

// Reads an open file descriptor (other processes may keep writing, renaming or deleting the
// file). Throws std::system_error with the operating system's text when the file cannot be opened
// or its length cannot be read, NotARegularFile before opening anything but a regular file.
// Blocks on disk reads.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(const std::filesystem::path& path);
  // Takes over an open descriptor (closed on failure too).
  explicit FileByteSource(int fd);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;
  int read(std::uint8_t* out, int size) override;
  std::int64_t seekTo(std::int64_t offset) override;
  std::int64_t position() const override { return position_; }
  std::int64_t size() const override { return size_; }

 private:
  int fd_ = -1;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace korvel::ffmpeg
