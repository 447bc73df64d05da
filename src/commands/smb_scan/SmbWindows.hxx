#pragma once
// read_smb_windows {libraryId, files: [{path, windows: [[start, length], ...]}]}: byte windows of
// several audio files of a registered SMB library in one call, for the tag reader. The files go
// to the library's reader processes (smb::SmbReader), which read several at once over their own
// connections, where the proxy's reads all wait for the one libsmbclient lock of this process.
// A window's start counts from the end of the file when negative (see smb::SmbWindow); paths
// follow the proxy's rules (only audio files, no "." or ".." segments, NUL, "\" or ":").
//
// The answer, raw bytes, little-endian: u32 count, then per file in the order asked either u8 1,
// u64 size, u32 window count and per window a u32 length and the bytes, or u8 0, a u32 length
// and the text of the file's failure. A file fails alone; an unknown library fails the call.
#include "commands/smb_scan/SmbState.hxx"
#include "shell/CommandTable.hxx"
#include "wrap/smbclient/SmbReader.hxx"

#include <memory>

namespace korvel::smb_scan {

// The reader processes of one library, with the credentials they log on with: a library
// registered anew with other credentials gets new ones.
class LibraryReader {
 public:
  LibraryReader(SmbCredentials credentials, smb::SmbReaderOptions options = {});
  const SmbCredentials& credentials() const noexcept { return credentials_; }
  smb::SmbReader& reader() noexcept { return reader_; }

 private:
  SmbCredentials credentials_;
  smb::SmbReader reader_;
};

// How a reader process logs on with `credentials`: the user given, or else Guest, anonymous and
// the empty name with empty passwords, as connectSmb tries them. Throws SmbCommandError
// ("Invalid UNC path: ...").
smb::SmbLogon readerLogon(const SmbCredentials& credentials);

void registerSmbWindowsCommand(shell::CommandTable& table, std::shared_ptr<SmbState> state);

}  // namespace korvel::smb_scan
