#include "commands/fs_scan/FolderWalk.hxx"

#include "commands/fs_scan/AudioFiles.hxx"
#include "base/Utf8.hxx"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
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

class Walker {
 public:
  Walker(const FolderSink& sink) : sink_(sink) {}

  // `fd` is an open folder descriptor, owned from here on.
  void walk(int fd, const std::string& path) {
    DirHandle dir(fd);
    struct stat self {};
    if (::fstat(dir.fd(), &self) != 0) failWith(errno);
    FolderId id{self.st_dev, self.st_ino};
    for (const auto& a : ancestors_)
      if (a == id) return;  // a link back up the current path: walked already, end the cycle here
    ancestors_.push_back(id);
    struct Leave {
      std::vector<FolderId>& path;
      ~Leave() { path.pop_back(); }
    } leave{ancestors_};

    FolderNode node;
    std::vector<std::string> subfolders;  // names; their paths are joined when walked
    for (;;) {
      errno = 0;
      dirent* e = ::readdir(dir.get());
      if (!e) {
        if (errno != 0) failWith(errno);
        break;
      }
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      bool folder = isFolder(dir.fd(), e);
      if (!folder && !hasAudioExtension(name)) continue;
      if (!isUtf8(name)) {
        summary_.problems.push_back({base::lossyUtf8(joinPath(path, name)), kNotUtf8});
      } else if (folder) {
        subfolders.emplace_back(name);
      } else {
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
      try {
        walk(sub, subPath);
      } catch (const FolderWalkError& e) {
        // a subfolder that fails while it is listed is left out; the rest of the tree goes on
        summary_.problems.push_back({base::lossyUtf8(subPath), e.what()});
      }
    }
  }

  ScanSummary summary() const { return summary_; }

 private:
  // A folder, links followed; an entry whose status cannot be read is not a folder.
  static bool isFolder(int dirFd, const dirent* e) {
    if (e->d_type == DT_DIR) return true;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }

  const FolderSink& sink_;
  ScanSummary summary_;
  std::vector<FolderId> ancestors_;
};

}  // namespace

ScanSummary walkFolders(const std::string& rootPath, const FolderSink& sink) {
  int fd = ::open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failWith(errno);
  Walker walker(sink);
  walker.walk(fd, rootPath);
  return walker.summary();
}

}  // namespace korvel::fs_scan
