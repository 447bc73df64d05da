#include "commands/fs_scan/FolderWalk.hxx"

#include "audio_files/AudioFiles.hxx"
#include "base/Utf8.hxx"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvel::fs_scan {

namespace {

std::string osErrorText(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

[[noreturn]] void failWith(int errnum) { throw FolderWalkError(osErrorText(errnum)); }

const char* const kNotUtf8 = "The name is not valid UTF-8; rename it to read it";

bool isUtf8(std::string_view name) { return base::lossyUtf8(name) == name; }

class DirHandle {
 public:
  explicit DirHandle(int fd) : dir_(::fdopendir(fd)) {
    if (!dir_) {
      int e = errno;
      ::close(fd);
      failWith(e);
    }
  }
  ~DirHandle() { ::closedir(dir_); }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  DIR* get() const noexcept { return dir_; }
  int fd() const noexcept { return ::dirfd(dir_); }

 private:
  DIR* dir_;
};

// The folder's own name: its path's last component, trailing "/" ignored; empty for "/" and for
// a path that ends in "." or "..".
std::string lastComponent(const std::string& path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};
  auto slash = path.find_last_of('/', end);
  auto start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = path.substr(start, end - start + 1);
  if (name == "." || name == "..") return {};
  return name;
}

std::string joinPath(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// A folder or file by its identity on the system, whatever path reached it.
struct NodeId {
  dev_t dev;
  ino_t ino;
  bool operator==(const NodeId&) const = default;
};

struct NodeIdHash {
  std::size_t operator()(const NodeId& id) const noexcept {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.dev) * 0x9E3779B97F4A7C15ull ^
                                      static_cast<std::uint64_t>(id.ino));
  }
};

class Walker {
 public:
  Walker(const FolderSink& sink, WalkDepth depth) : sink_(sink), depth_(depth) {}

  // Walks the tree from `fd` (an open folder descriptor, owned from here on), then the folders
  // reached through links that the walk of the real tree has not met.
  void walkTree(int fd, const std::string& path) {
    walk(fd, path);
    while (!linked_.empty()) {
      std::vector<std::string> links;
      links.swap(linked_);
      for (const auto& link : links) {
        int sub = ::open(link.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (sub < 0) {
          summary_.problems.push_back({base::lossyUtf8(link), osErrorText(errno)});
          continue;
        }
        walkGuarded(sub, link);
      }
    }
  }

  ScanSummary summary() const { return summary_; }

 private:
  // A folder that fails while it is listed is left out; the rest of the tree goes on.
  void walkGuarded(int fd, const std::string& path) {
    try {
      walk(fd, path);
    } catch (const FolderWalkError& e) {
      summary_.problems.push_back({base::lossyUtf8(path), e.what()});
    }
  }

  void walk(int fd, const std::string& path) {
    DirHandle dir(fd);
    struct stat self {};
    if (::fstat(dir.fd(), &self) != 0) failWith(errno);
    // A folder met before, by a link or a second mount, is not read again: this also ends a
    // cycle of links.
    if (!folders_.insert(NodeId{self.st_dev, self.st_ino}).second) return;

    FolderNode node;
    std::vector<std::string> subfolders;  // names; their paths are joined when walked
    std::unordered_set<NodeId, NodeIdHash> files;
    for (;;) {
      errno = 0;
      dirent* e = ::readdir(dir.get());
      if (!e) {
        if (errno != 0) failWith(errno);
        break;
      }
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      Entry entry = classify(dir.fd(), e);
      if (!entry.folder && !hasAudioExtension(name)) continue;
      if (entry.folder && depth_ == WalkDepth::FolderOnly) continue;
      if (!isUtf8(name)) {
        summary_.problems.push_back({base::lossyUtf8(joinPath(path, name)), kNotUtf8});
      } else if (entry.folder && entry.link) {
        // walked once the real tree is done, so a folder inside the tree keeps its own path
        linked_.push_back(joinPath(path, name));
      } else if (entry.folder) {
        subfolders.emplace_back(name);
      } else if (firstSight(dir.fd(), e, files)) {
        std::string itemPath = base::lossyUtf8(joinPath(path, name));
        node.items.push_back(FolderItem{itemPath, std::string(name), itemPath});
      }
    }

    if (!node.items.empty()) {
      node.id = base::lossyUtf8(path);
      node.title = base::lossyUtf8(lastComponent(path));
      node.path = node.id;
      summary_.totalFiles += static_cast<std::uint32_t>(node.items.size());
      summary_.totalFolders += 1;
      sink_(node);
    }

    for (const auto& name : subfolders) {
      std::string subPath = joinPath(path, name);
      int sub = ::openat(dir.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0) {
        summary_.problems.push_back({base::lossyUtf8(subPath), osErrorText(errno)});
        continue;
      }
      walkGuarded(sub, subPath);
    }
  }

  struct Entry {
    bool folder = false;  // links followed; an entry whose status cannot be read is not a folder
    bool link = false;    // a symbolic link (to a folder, when `folder`)
  };

  static Entry classify(int dirFd, const dirent* e) {
    if (e->d_type == DT_DIR) return {true, false};
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return {};
    bool link = e->d_type == DT_LNK;
    struct stat st {};
    if (e->d_type == DT_UNKNOWN) {
      if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
      if (S_ISDIR(st.st_mode)) return {true, false};
      link = S_ISLNK(st.st_mode);
      if (!link) return {};
    }
    return {::fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode), link};
  }

  // Whether an audio file is met for the first time in its folder: a second name of the same
  // file there (a link to it, a second hard link) would store its track twice in one album. A
  // file of another folder linked into this one counts here too: that folder's album is another.
  // An entry whose status cannot be read (a broken link) has no identity and always counts.
  static bool firstSight(int dirFd, const dirent* e, std::unordered_set<NodeId, NodeIdHash>& seen) {
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, 0) != 0) return true;
    return seen.insert(NodeId{st.st_dev, st.st_ino}).second;
  }

  const FolderSink& sink_;
  const WalkDepth depth_;
  ScanSummary summary_;
  std::unordered_set<NodeId, NodeIdHash> folders_;
  std::vector<std::string> linked_;  // paths of links to folders, walked after the real tree
};

}  // namespace

ScanSummary walkFolders(const std::string& rootPath, const FolderSink& sink, WalkDepth depth) {
  int fd = ::open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failWith(errno);
  Walker walker(sink, depth);
  walker.walkTree(fd, rootPath);
  return walker.summary();
}

}  // namespace korvel::fs_scan
