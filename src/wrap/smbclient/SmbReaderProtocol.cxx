/*
 * Turns logons, read requests and their answers into byte strings, and carries such strings whole
 * over a stream socket. MessageWriter appends each field to one string and MessageReader takes
 * fields off the front of a view, so both sides must go through the fields in the same order.
 * sendMessage puts a u32 length before the message; receiveMessage reads that length first and
 * then exactly that many bytes. A failed system call surfaces as SmbError with its errno, a breach
 * of the format as SmbError with EPROTO.
 */
#include "wrap/smbclient/SmbReaderProtocol.hxx"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::smb {

namespace {
[[noreturn]] void malformed(const char* what) { throw SmbError(EPROTO, std::string("SMB reader: ") + what); }

// Reads exactly `n` bytes; answers false when the stream ended before the first of them.
bool readExactly(int fd, char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out + got, n - got);
    // A signal that interrupts the read is no failure: nothing was taken from the stream, so the
    // same read is tried again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw SmbError(errno, std::string("SMB reader: read failed"));
    // Zero means the stream has ended. Before the first byte that is a clean end for the caller to
    // judge; after, say, 2 of 4 bytes the rest can never come.
    if (r == 0) {
      if (got == 0) return false;
      malformed("the message was cut short");
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}
}  // namespace

MessageWriter& MessageWriter::u8(std::uint8_t v) {
  out_.push_back(static_cast<char>(v));
  return *this;
}

MessageWriter& MessageWriter::u16(std::uint16_t v) {
  // The lowest byte goes first whatever the host's own byte order: 0x1234 is written as 34 12.
  for (int i = 0; i < 2; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return *this;
}

MessageWriter& MessageWriter::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return *this;
}

MessageWriter& MessageWriter::u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return *this;
}

MessageWriter& MessageWriter::text(std::string_view v) {
  u32(static_cast<std::uint32_t>(v.size()));
  out_.append(v);
  return *this;
}

std::string_view MessageReader::take(std::size_t n) {
  // Checked before the view is cut, since remove_prefix past the end is undefined. It also stops a
  // text whose stated length exceeds what is left, before anything is copied.
  if (n > in_.size()) malformed("the message is too short");
  std::string_view part = in_.substr(0, n);
  in_.remove_prefix(n);
  return part;
}

std::uint8_t MessageReader::u8() { return static_cast<std::uint8_t>(take(1)[0]); }

std::uint16_t MessageReader::u16() {
  auto b = take(2);
  // The casts to unsigned matter where char is signed: a low byte of 0xFF would otherwise widen to
  // -1 and swamp the high byte.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) | (static_cast<std::uint8_t>(b[1]) << 8));
}

std::uint32_t MessageReader::u32() {
  auto b = take(4);
  std::uint32_t v = 0;
  // Goes from the last byte to the first, so the bytes 34 12 00 00 give 0, 0, 0x12 and then
  // 0x1234.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[static_cast<std::size_t>(i)]);
  return v;
}

std::uint64_t MessageReader::u64() {
  auto b = take(8);
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[static_cast<std::size_t>(i)]);
  return v;
}

std::string MessageReader::text() { return std::string(take(u32())); }

void sendMessage(int fd, const std::string& message) {
  if (message.size() > kMostMessageBytes) malformed("the message is too long");
  MessageWriter frame;
  frame.u32(static_cast<std::uint32_t>(message.size()));
  std::string whole = frame.bytes() + message;
  std::size_t sent = 0;
  while (sent < whole.size()) {
    // MSG_NOSIGNAL: a reader that died is an error of this call, not a SIGPIPE of the process
    ssize_t n = ::send(fd, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SmbError(errno, std::string("SMB reader: write failed"));
    // send may accept only part of the buffer; the next round goes on from the first byte not yet
    // taken.
    sent += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> receiveMessage(int fd) {
  char header[4];
  if (!readExactly(fd, header, 4)) return std::nullopt;
  std::uint32_t length = MessageReader(std::string_view(header, 4)).u32();
  // Checked before the string is allocated, as a corrupt header could otherwise ask for almost 4
  // GiB.
  if (length > kMostMessageBytes) malformed("the message is too long");
  std::string message(length, '\0');
  // Here an end of stream before the first byte is an error too, because the header has already
  // promised a body.
  if (length > 0 && !readExactly(fd, message.data(), length)) malformed("the message was cut short");
  return message;
}

std::string logonMessage(const SmbLogon& logon) {
  MessageWriter m;
  // An absent port still writes a zero u16 after its flag, so the fields behind it keep their
  // places.
  m.u8(1).u8(logon.port ? 1 : 0).u16(logon.port.value_or(0)).text(logon.shareUrl);
  m.u32(static_cast<std::uint32_t>(logon.attempts.size()));
  for (const auto& [user, password] : logon.attempts) m.text(user).text(password);
  return m.bytes();
}

std::string readMessage(const SmbReadRequest& request) {
  MessageWriter m;
  m.u8(2).text(request.url).u32(static_cast<std::uint32_t>(request.windows.size()));
  for (const auto& w : request.windows) m.i64(w.start).u32(w.length);
  return m.bytes();
}

std::string failureAnswer(const SmbError& error) {
  MessageWriter m;
  m.u8(0).u32(static_cast<std::uint32_t>(error.errnum())).text(error.what());
  return m.bytes();
}

std::string windowsAnswer(const SmbFileWindows& windows) {
  MessageWriter m;
  m.u8(1).u64(windows.size).u32(static_cast<std::uint32_t>(windows.windows.size()));
  for (const auto& bytes : windows.windows) m.text(bytes);
  return m.bytes();
}

}  // namespace korvel::smb
