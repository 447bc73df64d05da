/*
 * Decides which folders may be opened. recordChosen() adds a folder to a list kept in memory and,
 * when a file is configured, on disk; the constructor reads that list back. check() runs its fixed
 * refusals first and looks for a chosen folder last, so choosing a refused folder does not open
 * it. Comparisons work on canonical paths. The mutex guards the chosen list and its file; the
 * other members do not change after construction.
 */
#include "shell/FolderAdmission.hxx"

#include "shell/Paths.hxx"
#include "shell/ScopeMatch.hxx"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

#include <cstdlib>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace korvel::shell {

namespace fs = std::filesystem;

namespace {
// The folders of the system itself; their contents are no music library.
const char* const kSystemFolders[] = {"/bin",  "/boot", "/dev", "/etc",  "/lib", "/lib32", "/lib64", "/libx32",
                                      "/proc", "/root", "/run", "/sbin", "/sys", "/usr",   "/var"};

// Whether `inner` is `outer` or lies below it (both canonical).
bool within(const fs::path& inner, const fs::path& outer) {
  // Compares whole path components, not characters: /lib64 is not within /lib, while /lib/x and
  // /lib itself are.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Turns a failed lookup into an empty path, which the callers leave out. check() calls
// canonicalForScope() itself because it has to refuse with a reason.
fs::path canonicalOrEmpty(const fs::path& path) {
  if (path.empty()) return {};
  try {
    return canonicalForScope(path);
  } catch (const std::exception&) {
    return {};
  }
}

// The home folder: $HOME when it names an absolute path, else the user database's entry.
fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{}, *found = nullptr;
  // pw_dir points into `buffer`; building the returned path copies the text before the buffer is
  // freed.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// Whether `canonical` is a hidden entry of `home` or lies inside one.
bool inHiddenHomeFolder(const fs::path& canonical, const fs::path& home) {
  if (home.empty() || !within(canonical, home)) return false;
  // For the home /home/u, /home/u/.ssh/keys leaves .ssh/keys and is hidden, while
  // /home/u/Music/.old leaves Music/.old and is not. The home folder itself leaves ".", which must
  // not count as hidden.
  auto rest = canonical.lexically_relative(home);
  return !rest.empty() && rest.begin()->string().starts_with(".") && *rest.begin() != ".";
}
}  // namespace

FolderAdmission::FolderAdmission(std::vector<fs::path> protectedFolders, fs::path chosenFile, fs::path home)
    : home_(canonicalOrEmpty(home)), chosenFile_(std::move(chosenFile)) {
  for (const auto& folder : protectedFolders)
    if (auto canonical = canonicalOrEmpty(folder); !canonical.empty()) protected_.push_back(canonical);
  load();
}

std::shared_ptr<FolderAdmission> FolderAdmission::forPaths(const AppPaths& paths) {
  return std::make_shared<FolderAdmission>(
      std::vector<fs::path>{paths.localData, paths.config, paths.cache, paths.dataHome / "keyrings"},
      paths.config / "chosen-folders.json", homeFolder());
}

void FolderAdmission::load() {
  if (chosenFile_.empty()) return;
  std::ifstream in(chosenFile_);
  if (!in) return;
  // With exceptions off, a malformed text gives a discarded value, which is no array, so the list
  // starts empty.
  const auto list = nlohmann::json::parse(in, nullptr, false);
  if (!list.is_array()) return;
  for (const auto& entry : list)
    if (entry.is_string()) chosen_.emplace_back(entry.get<std::string>());
}

void FolderAdmission::recordChosen(const fs::path& folder) {
  const fs::path canonical = canonicalOrEmpty(folder);
  if (canonical.empty()) return;
  // Held through the rename, so two calls cannot mix their writes to the one temporary name.
  std::lock_guard lock(mutex_);
  if (std::find(chosen_.begin(), chosen_.end(), canonical) != chosen_.end()) return;
  // In memory first: if the file cannot be opened, the folder still counts for this run.
  chosen_.push_back(canonical);
  if (chosenFile_.empty()) return;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& path : chosen_) list.push_back(path.string());
  std::error_code ec;
  fs::create_directories(chosenFile_.parent_path(), ec);
  // Written under a temporary name and renamed, so a crash leaves the old list whole.
  const fs::path temporary = chosenFile_.string() + ".tmp";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = list.dump();
  // A short write counts as a failure: the temporary file is removed and the old list stays.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), chosenFile_.c_str()) != 0) ::unlink(temporary.c_str());
}

void FolderAdmission::check(const fs::path& folder) {
  const std::string shown = folder.string();
  fs::path canonical;
  try {
    canonical = canonicalForScope(folder);
  } catch (const std::exception&) {
    throw FolderRefused("Folder not allowed: " + shown + " (not an absolute path)");
  }
  // The root lies inside none of the system folders, so the loop below would let it pass.
  if (canonical == canonical.root_path()) throw FolderRefused("Folder not allowed: " + shown + " (the whole disk)");
  for (const char* system : kSystemFolders)
    if (within(canonical, system)) throw FolderRefused("Folder not allowed: " + shown + " (a system folder)");
  // Both directions count: with /home/u/.cache/app protected, /home/u is refused too, because a
  // grant there would reach it.
  for (const auto& own : protected_)
    if (within(canonical, own) || within(own, canonical))
      throw FolderRefused("Folder not allowed: " + shown + " (holds Korvel's own or the keyring's data)");
  if (inHiddenHomeFolder(canonical, home_))
    throw FolderRefused("Folder not allowed: " + shown + " (a hidden folder of the home folder)");
  std::lock_guard lock(mutex_);
  if (std::any_of(chosen_.begin(), chosen_.end(), [&](const fs::path& c) { return within(canonical, c); })) return;
  throw FolderRefused("Folder not allowed: " + shown + " (not chosen in the folder dialog)");
}

}  // namespace korvel::shell
