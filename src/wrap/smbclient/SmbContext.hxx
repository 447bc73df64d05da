#pragma once
// RAII handles over libsmbclient: a context (one SMB client with its logon, its connection cache
// and its settings), an open directory and an open file.
//
// Every call here blocks on the network: run them on the blocking pool, never on the async
// threads. A context is used by one thread at a time: each context carries its own mutex, taken by
// every operation on it and on its directories and files, and the creation and freeing of
// contexts are serialised process-wide. Failures throw SmbError.
#include "wrap/smbclient/SmbError.hxx"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace korvel::smb {

struct SmbContextOptions {
  std::optional<std::uint16_t> port;  // absent: the standard SMB port
};

class SmbDir;
class SmbFile;

class SmbContext {
 public:
  // Creates and initialises a context: SMB2 minimum, SMB3 maximum, NTLM only (no Kerberos), no
  // automatic anonymous retry (callers choose their own fallbacks), signing and encryption as the
  // server negotiates, its diagnostics routed into the process log. Throws SmbError.
  explicit SmbContext(SmbContextOptions options = {});
  ~SmbContext();
  SmbContext(SmbContext&&) noexcept;
  SmbContext& operator=(SmbContext&&) noexcept;

  // The user name and password for the logons that follow. An empty user name is an anonymous
  // logon. Does not block.
  void setLogon(std::string username, std::string password);

  // Connects to the server, logs on and connects the share of `shareUrl` (smb://host/share/).
  // The connection stays cached in the context for later operations. Throws SmbError.
  void connect(const std::string& shareUrl);
  // Opens a directory for listing. Throws SmbError.
  SmbDir openDir(const std::string& url);
  // Opens a file for reading; its size is read at the open. Throws SmbError.
  SmbFile openFile(const std::string& url);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

struct SmbDirEntry {
  std::string name;  // as the server listed it (UTF-8, not checked)
  bool isDirectory = false;
};

class SmbDir {
 public:
  SmbDir(std::shared_ptr<SmbContext::Impl> ctx, void* handle);
  ~SmbDir();
  SmbDir(SmbDir&&) noexcept;
  SmbDir& operator=(SmbDir&&) = delete;
  // The next entry, or nothing at the end of the listing. Throws SmbError.
  std::optional<SmbDirEntry> next();

 private:
  std::shared_ptr<SmbContext::Impl> ctx_;
  void* handle_;
};

class SmbFile {
 public:
  SmbFile(std::shared_ptr<SmbContext::Impl> ctx, void* handle, std::uint64_t size);
  ~SmbFile();
  SmbFile(SmbFile&&) noexcept;
  SmbFile& operator=(SmbFile&&) noexcept;  // closes the file it held

  std::uint64_t size() const noexcept { return size_; }
  // Reads up to buffer.size() bytes at `position`; answers the count, 0 at the end of the file.
  // Throws SmbError.
  std::size_t readAt(std::uint64_t position, std::span<std::byte> buffer);
  // Fills the buffer from `position`, going on where a short read stopped; answers the count,
  // less than buffer.size() only at the end of the file. Throws SmbError.
  std::size_t readFullyAt(std::uint64_t position, std::span<std::byte> buffer);

 private:
  std::shared_ptr<SmbContext::Impl> ctx_;
  void* handle_;
  std::uint64_t size_;
};

}  // namespace korvel::smb
