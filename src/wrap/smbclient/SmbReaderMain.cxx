// korvel-smb-reader: one reader process of an SmbReader. libsmbclient serialises every call of a
// process behind one lock (see SmbContext), so the reads of many files at once go to a few of
// these processes, each with its own SMB connection. It talks to its parent over the socket on
// descriptor 3 only (see SmbReaderProtocol): a logon, then reads, each answered in turn. It ends
// when the parent closes the socket, and with the parent itself: its one argument is the parent's
// process id, and the kernel kills it when the parent thread that started it ends.
#include "base/Log.hxx"
#include "wrap/smbclient/SmbContext.hxx"
#include "wrap/smbclient/SmbReaderProtocol.hxx"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <span>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
using namespace korvel::smb;

constexpr int kChannel = 3;

class ReaderSession {
 public:
  std::string handle(const std::string& message) {
    MessageReader in(message);
    switch (in.u8()) {
      case 1:
        return logon(in);
      case 2:
        return read(in);
      default:
        throw SmbError(EPROTO, std::string("SMB reader: unknown message"));
    }
  }

 private:
  std::string logon(MessageReader& in) {
    SmbLogon logon;
    const bool hasPort = in.u8() != 0;
    const std::uint16_t port = in.u16();
    if (hasPort) logon.port = port;
    logon.shareUrl = in.text();
    for (std::uint32_t n = in.u32(); n > 0; --n) {
      std::string user = in.text();
      std::string password = in.text();
      korvel::log::redact(password);  // a library's error text may echo what it was given
      logon.attempts.emplace_back(std::move(user), std::move(password));
    }
    logon_ = std::move(logon);
    context_.reset();
    try {
      connect();
    } catch (const SmbError& e) {
      return failureAnswer(e);
    }
    return MessageWriter().u8(1).bytes();
  }

  // Logs on with the attempts in their order; throws the last one's SmbError.
  void connect() {
    if (!logon_) throw SmbError(EPROTO, std::string("SMB reader: a read before the logon"));
    SmbContext context(SmbContextOptions{logon_->port});
    std::optional<SmbError> last;
    for (const auto& [user, password] : logon_->attempts) {
      context.setLogon(user, password);
      try {
        context.connect(logon_->shareUrl);
        context_.emplace(std::move(context));
        return;
      } catch (const SmbError& e) {
        last = e;
      }
    }
    throw last.value_or(SmbError(EACCES, SmbStage::Connect));
  }

  SmbFileWindows readWindows(const SmbReadRequest& request) {
    if (!context_) connect();
    SmbFile file = context_->openFile(request.url);
    SmbFileWindows out;
    out.size = file.size();
    std::uint64_t previousEnd = 0;
    for (const SmbWindow& w : request.windows) {
      std::uint64_t start = static_cast<std::uint64_t>(w.start);
      if (w.start < 0) {
        const std::uint64_t back = static_cast<std::uint64_t>(-(w.start + 1)) + 1;
        start = std::max(back >= out.size ? 0 : out.size - back, previousEnd);
      }
      const std::uint64_t end = start >= out.size ? start : std::min<std::uint64_t>(out.size, start + w.length);
      std::string bytes(static_cast<std::size_t>(end - start), '\0');
      if (!bytes.empty()) bytes.resize(file.readFullyAt(start, std::as_writable_bytes(std::span(bytes))));
      previousEnd = start + bytes.size();
      out.windows.push_back(std::move(bytes));
    }
    return out;
  }

  std::string read(MessageReader& in) {
    SmbReadRequest request;
    request.url = in.text();
    for (std::uint32_t n = in.u32(); n > 0; --n) {
      SmbWindow w;
      w.start = in.i64();
      w.length = in.u32();
      request.windows.push_back(w);
    }
    try {
      return windowsAnswer(readWindows(request));
    } catch (const SmbError& e) {
      if (!e.connectionLost()) return failureAnswer(e);
    }
    // The connection died (a restarted server, a changed network): log on once more.
    try {
      context_.reset();
      return windowsAnswer(readWindows(request));
    } catch (const SmbError& e) {
      return failureAnswer(e);
    }
  }

  std::optional<SmbLogon> logon_;
  std::optional<SmbContext> context_;
};
}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // started by a parent that is gone already (before the line above): nobody would read
  if (argc < 2 || std::to_string(::getppid()) != argv[1]) return 1;
  // its standard output is the parent's standard error: the socket carries nothing but messages
  korvel::log::initWith(korvel::log::LevelFilter::standard(), nullptr, true);
  ReaderSession session;
  try {
    while (auto message = receiveMessage(kChannel)) sendMessage(kChannel, session.handle(*message));
  } catch (const SmbError& e) {
    korvel::log::error("korvel::smb", std::string("SMB reader | Ended | ") + e.what());
    return 1;
  }
  return 0;
}
