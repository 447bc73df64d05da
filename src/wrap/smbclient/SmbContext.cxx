/*
 * Wraps libsmbclient so that logons, directory listings and file reads become objects that release
 * themselves and failures become SmbError. The context, its directories and its files share one
 * Impl through a shared_ptr, so the library context is freed only after the last of them is gone.
 * Control starts with the constructor, then setLogon, then connect; the library calls back into
 * authData for the credentials when it logs on. Each call into an initialised context holds the
 * one process-wide mutex, so a slow server holds up work on other contexts too.
 */
#include "wrap/smbclient/SmbContext.hxx"

#include "base/Log.hxx"
#include "wrap/smbclient/SmbLibrary.hxx"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>

namespace korvel::smb {

namespace {

// libsmbclient keeps process-wide state that every call touches: its configuration, its debug
// system, and the talloc stack frames that each call pushes and pops. Debian's build has no
// thread support for them (smbc_thread_posix is not exported), so two calls on two threads at
// once, even on two contexts, corrupt that stack. One process-wide mutex serialises every call.
std::recursive_mutex& libraryMutex() {
  static std::recursive_mutex m;
  return m;
}

// The NT hash of the empty password. libsmbclient refuses a logon with a user name and an empty
// clear-text password, but accepts the same logon given as this hash.
constexpr const char* kEmptyPasswordNtHash = "3125188c8daba47d39b6c5ee641c39e7";

bool isAuthMessage(std::string_view m) {
  for (std::string_view word : {"gensec", "ntlmssp", "spnego", "auth", "krb5", "kerberos", "session setup"})
    if (m.find(word) != std::string_view::npos) return true;
  return false;
}

// libsmbclient's diagnostics into the process log, under its own targets. Its level 0 is an
// error; everything chattier is held back by the filter on these targets.
void logCallback(void*, int level, const char* msg) {
  std::string_view m(msg ? msg : "");
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.remove_suffix(1);
  if (m.empty()) return;
  auto lvl = level <= 0 ? log::Level::Error : level == 1 ? log::Level::Info : log::Level::Debug;
  log::write(lvl, isAuthMessage(m) ? log::kSmbAuthTarget : log::kSmbTarget, m);
}

// Reads errno before anything else can change it. The operations zero errno before their call, so
// a 0 here means the library gave no reason; it becomes EIO, which SmbError::connectionLost counts
// as a lost connection.
[[noreturn]] void fail(SmbStage stage) {
  int e = errno;
  throw SmbError(e == 0 ? EIO : e, stage);
}

}  // namespace

struct SmbContext::Impl {
  const SmbLibrary* lib = nullptr;
  SMBCCTX* ctx = nullptr;
  std::string username;
  std::string password;

  // Called by the library during a logon, on a thread that already holds the mutex. The Impl comes
  // from the context's user data, the workgroup buffer keeps what the library put there, and
  // snprintf cuts a name or password that does not fit.
  static void authData(SMBCCTX* c, const char*, const char*, char* workgroup, int workgroupLen, char* user, int userLen,
                       char* pass, int passLen) {
    auto* self = static_cast<Impl*>(smbLibrary().smbc_getOptionUserData(c));
    (void)workgroup;
    (void)workgroupLen;
    std::snprintf(user, static_cast<std::size_t>(userLen), "%s", self->username.c_str());
    // User "bob" with an empty password sends the hash; an empty user with an empty password sends
    // two empty strings, the anonymous logon.
    bool hashed = !self->username.empty() && self->password.empty();
    std::snprintf(pass, static_cast<std::size_t>(passLen), "%s",
                  hashed ? kEmptyPasswordNtHash : self->password.c_str());
  }

  // A null ctx means the constructor threw before handing the context over, so there is nothing to
  // free.
  ~Impl() {
    if (!ctx) return;
    std::lock_guard g(libraryMutex());
    lib->smbc_free_context(ctx, 1);
  }
};

SmbContext::SmbContext(SmbContextOptions options) : impl_(std::make_shared<Impl>()) {
  std::lock_guard g(libraryMutex());
  const SmbLibrary& lib = smbLibrary();  // loaded here on the first SMB operation; throws SmbError
  impl_->lib = &lib;
  // Held in a local until initialisation succeeds: a failure frees it here, and ~Impl, still
  // seeing null, does not free it again.
  SMBCCTX* c = lib.smbc_new_context();
  if (!c) fail(SmbStage::Connect);
  lib.smbc_setDebug(c, 1);
  lib.smbc_setLogCallback(c, nullptr, logCallback);
  // The raw pointer stays valid when the SmbContext is moved, because the Impl itself stays where
  // it is on the heap.
  lib.smbc_setOptionUserData(c, impl_.get());
  lib.smbc_setFunctionAuthDataWithContext(c, &Impl::authData);
  lib.smbc_setOptionNoAutoAnonymousLogin(c, true);
  lib.smbc_setOptionUseKerberos(c, false);
  lib.smbc_setOptionFallbackAfterKerberos(c, true);
  lib.smbc_setOptionUseCCache(c, false);
  lib.smbc_setOptionSmbEncryptionLevel(c, SMBC_ENCRYPTLEVEL_DEFAULT);
  if (options.port) lib.smbc_setPort(c, *options.port);
  if (!lib.smbc_init_context(c)) {
    // Saved first, since freeing the context may overwrite errno.
    int e = errno;
    lib.smbc_free_context(c, 1);
    throw SmbError(e == 0 ? EIO : e, SmbStage::Connect);
  }
  lib.smbc_setOptionProtocols(c, "SMB2_02", "SMB3");
  impl_->ctx = c;
}

SmbContext::~SmbContext() = default;
SmbContext::SmbContext(SmbContext&&) noexcept = default;
SmbContext& SmbContext::operator=(SmbContext&&) noexcept = default;

void SmbContext::setLogon(std::string username, std::string password) {
  std::lock_guard g(libraryMutex());
  impl_->username = std::move(username);
  impl_->password = std::move(password);
  // Must use the same condition as authData: with the two out of step, a clear password would be
  // taken for a hash, or the hash for a password.
  impl_->lib->smbc_setOptionUseNTHash(impl_->ctx, !impl_->username.empty() && impl_->password.empty());
}

void SmbContext::connect(const std::string& shareUrl) {
  std::lock_guard g(libraryMutex());
  struct stat st {};
  errno = 0;
  // The stat is made for its side effect, the connection and logon; its result is discarded.
  if (impl_->lib->smbc_getFunctionStat(impl_->ctx)(impl_->ctx, shareUrl.c_str(), &st) < 0) fail(SmbStage::Connect);
}

SmbDir SmbContext::openDir(const std::string& url) {
  std::lock_guard g(libraryMutex());
  errno = 0;
  SMBCFILE* d = impl_->lib->smbc_getFunctionOpendir(impl_->ctx)(impl_->ctx, url.c_str());
  if (!d) fail(SmbStage::Path);
  return SmbDir(impl_, d);
}

SmbFile SmbContext::openFile(const std::string& url) {
  std::lock_guard g(libraryMutex());
  errno = 0;
  SMBCFILE* f = impl_->lib->smbc_getFunctionOpen(impl_->ctx)(impl_->ctx, url.c_str(), O_RDONLY, 0);
  if (!f) fail(SmbStage::Path);
  struct stat st {};
  if (impl_->lib->smbc_getFunctionFstat(impl_->ctx)(impl_->ctx, f, &st) < 0) {
    int e = errno;
    impl_->lib->smbc_getFunctionClose(impl_->ctx)(impl_->ctx, f);
    throw SmbError(e == 0 ? EIO : e, SmbStage::Path);
  }
  // A directory is refused here, with its handle closed first, so that no SmbFile ever holds one.
  if (S_ISDIR(st.st_mode)) {
    impl_->lib->smbc_getFunctionClose(impl_->ctx)(impl_->ctx, f);
    throw SmbError(EISDIR, SmbStage::Path);
  }
  return SmbFile(impl_, f, static_cast<std::uint64_t>(st.st_size));
}

SmbDir::SmbDir(std::shared_ptr<SmbContext::Impl> ctx, void* handle) : ctx_(std::move(ctx)), handle_(handle) {}
SmbDir::SmbDir(SmbDir&& o) noexcept : ctx_(std::move(o.ctx_)), handle_(std::exchange(o.handle_, nullptr)) {}
SmbDir::~SmbDir() {
  if (!handle_) return;
  std::lock_guard g(libraryMutex());
  ctx_->lib->smbc_getFunctionClosedir(ctx_->ctx)(ctx_->ctx, static_cast<SMBCFILE*>(handle_));  // result not needed
}

std::optional<SmbDirEntry> SmbDir::next() {
  std::lock_guard g(libraryMutex());
  errno = 0;
  smbc_dirent* e = ctx_->lib->smbc_getFunctionReaddir(ctx_->ctx)(ctx_->ctx, static_cast<SMBCFILE*>(handle_));
  // Null means either the end or a failure, and only errno tells them apart, hence the zeroing
  // above. ENOENT also counts as the end.
  if (!e) {
    if (errno != 0 && errno != ENOENT) fail(SmbStage::Io);
    return std::nullopt;
  }
  return SmbDirEntry{std::string(e->name), e->smbc_type == SMBC_DIR};
}

SmbFile::SmbFile(std::shared_ptr<SmbContext::Impl> ctx, void* handle, std::uint64_t size)
    : ctx_(std::move(ctx)), handle_(handle), size_(size) {}
SmbFile::SmbFile(SmbFile&& o) noexcept
    : ctx_(std::move(o.ctx_)), handle_(std::exchange(o.handle_, nullptr)), size_(o.size_) {}
SmbFile& SmbFile::operator=(SmbFile&& o) noexcept {
  if (this != &o) {
    // Takes over the current handle and closes it when this block ends. Without the self-check,
    // assigning a file to itself would close it and leave it empty.
    SmbFile old(std::move(*this));
    ctx_ = std::move(o.ctx_);
    handle_ = std::exchange(o.handle_, nullptr);
    size_ = o.size_;
  }
  return *this;
}

SmbFile::~SmbFile() {
  if (!handle_) return;
  std::lock_guard g(libraryMutex());
  ctx_->lib->smbc_getFunctionClose(ctx_->ctx)(ctx_->ctx, static_cast<SMBCFILE*>(handle_));
}

// Seek and read share one lock, so another thread using the same file cannot move the offset
// between them.
std::size_t SmbFile::readAt(std::uint64_t position, std::span<std::byte> buffer) {
  std::lock_guard g(libraryMutex());
  auto* f = static_cast<SMBCFILE*>(handle_);
  errno = 0;
  if (ctx_->lib->smbc_getFunctionLseek(ctx_->ctx)(ctx_->ctx, f, static_cast<off_t>(position), SEEK_SET) < 0)
    fail(SmbStage::Io);
  ssize_t n = ctx_->lib->smbc_getFunctionRead(ctx_->ctx)(ctx_->ctx, f, buffer.data(), buffer.size());
  if (n < 0) fail(SmbStage::Io);
  return static_cast<std::size_t>(n);
}

// The lock is taken anew for each piece. With a 100-byte buffer at position 1000, a first read of
// 60 is followed by one for 40 bytes at 1060. An error midway throws, and the count so far is
// lost.
std::size_t SmbFile::readFullyAt(std::uint64_t position, std::span<std::byte> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    std::size_t n = readAt(position + got, buffer.subspan(got));
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace korvel::smb
