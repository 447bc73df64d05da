#pragma once
// The messages between an SmbReader and its reader processes, over a stream socket. Each message
// is a u32 length and that many bytes; inside, little-endian integers and texts as a u32 length
// and their bytes. The parent sends a logon first, then reads; the reader answers each in turn:
//
//   logon:   u8 1, u8 has port, u16 port, text share URL, u32 n, n x (text user, text password)
//            answer: u8 1, or u8 0, i32 errno, text failure
//   read:    u8 2, text file URL, u32 n, n x (i64 start, u32 length)
//            answer: u8 1, u64 size, u32 n, n x text bytes, or u8 0, i32 errno, text failure
//
// The logon travels only through the socket: it never appears in an argument list or a
// process's environment.
#include "wrap/smbclient/SmbError.hxx"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::smb {

// How a reader process logs on: the share's URL (smb://host/share/), the port, and the user
// names and passwords to try in their order until one is accepted.
struct SmbLogon {
  std::string shareUrl;
  std::optional<std::uint16_t> port;
  std::vector<std::pair<std::string, std::string>> attempts;
  bool operator==(const SmbLogon&) const = default;
};

// A byte window of a file: `length` bytes from `start`; a negative start counts from the end of
// the file, and such a window begins no earlier than where the window before it ended (so a
// file's head and tail never overlap). Windows are cut at the end of the file.
struct SmbWindow {
  std::int64_t start = 0;
  std::uint32_t length = 0;
};

struct SmbReadRequest {
  std::string url;  // smb://host/share/path
  std::vector<SmbWindow> windows;
};

struct SmbFileWindows {
  std::uint64_t size = 0;
  std::vector<std::string> windows;  // the bytes of each window, in the order asked
};

// The most bytes a message may carry: a call's windows are bounded well below it.
inline constexpr std::uint32_t kMostMessageBytes = 64u << 20;

// Builds a message.
class MessageWriter {
 public:
  MessageWriter& u8(std::uint8_t v);
  MessageWriter& u16(std::uint16_t v);
  MessageWriter& u32(std::uint32_t v);
  MessageWriter& u64(std::uint64_t v);
  MessageWriter& i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
  MessageWriter& text(std::string_view v);
  const std::string& bytes() const noexcept { return out_; }

 private:
  std::string out_;
};

// Reads a message; every read past its end throws SmbError (EPROTO).
class MessageReader {
 public:
  explicit MessageReader(std::string_view in) : in_(in) {}
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  std::string text();

 private:
  std::string_view take(std::size_t n);
  std::string_view in_;
};

// Writes one framed message to `fd`, whole. Throws SmbError (the errno of the failed write;
// EPIPE when the other end is gone, never a SIGPIPE).
void sendMessage(int fd, const std::string& message);
// Reads one framed message from `fd`. Answers nothing when the other end closed before a new
// message began; throws SmbError on a failed read, a message cut short or one too long.
std::optional<std::string> receiveMessage(int fd);

// The logon and read messages and their answers.
std::string logonMessage(const SmbLogon& logon);
std::string readMessage(const SmbReadRequest& request);
std::string failureAnswer(const SmbError& error);
std::string windowsAnswer(const SmbFileWindows& windows);

}  // namespace korvel::smb
