/*
 * Lists a share folder by folder and groups audio files under the folder that directly holds them.
 * walkFolder() reads one directory, reports it and hands each subfolder back to walk(), which
 * guards that level. Two kinds of failure travel up: Refused stops at the nearest walk() and
 * becomes a recorded problem, while SmbCommandError passes through all levels and ends the scan.
 */
#include "commands/smb_scan/ShareScan.hxx"

#include "audio_files/AudioFiles.hxx"
#include "base/Utf8.hxx"
#include "commands/smb_scan/CommandError.hxx"

namespace korvel::smb_scan {

namespace {
class ShareWalker {
 public:
  explicit ShareWalker(SmbClient& client)
      : client_(client), base_("smb://" + client.share().host() + "/" + client.share().share()) {}

  // A subfolder the server refuses is recorded and left out; the root's failure, and a lost
  // connection anywhere, end the scan.
  void walk(const std::string& rel) {
    try {
      walkFolder(rel);
    } catch (const Refused& refused) {
      // An empty `rel` is the share's root; with nothing above it to carry on, its refusal becomes
      // the command's error.
      if (rel.empty()) throw SmbCommandError(refused.message);
      result_.problems.push_back({rel, refused.message});
    }
  }

  ShareScan take() { return std::move(result_); }

 private:
  struct Refused {
    std::string message;
  };

  [[noreturn]] static void refuse(const smb::SmbError& e, std::string message) {
    // The different type is what lets a lost connection escape the handler in walk(), instead of
    // being noted as a refusal of one folder.
    if (e.connectionLost()) throw SmbCommandError(message);
    throw Refused{std::move(message)};
  }

  void walkFolder(const std::string& rel) {
    std::vector<std::string> subfolders;
    std::vector<fs_scan::FolderItem> items;
    {
      auto dir = open(rel);
      for (;;) {
        std::optional<smb::SmbDirEntry> entry;
        try {
          entry = dir.next();
        } catch (const smb::SmbError& e) {
          // A failure halfway through a listing also discards the names gathered so far: the
          // folder gets no node and its subfolders are not visited.
          refuse(e, std::string("Directory entry error: ") + e.what());
        }
        if (!entry) break;
        std::string name = base::lossyUtf8(entry->name);
        if (name == "." || name == "..") continue;
        std::string path = rel.empty() ? name : rel + "/" + name;
        if (entry->isDirectory)
          subfolders.push_back(std::move(path));
        else if (fs_scan::isAudioFile(name))
          items.push_back(fs_scan::FolderItem{path, name, path});
      }
    }  // the directory is closed before anything below it is opened
    // Added before the descent, so a parent precedes its subfolders. A folder without audio files
    // gets no node, yet its subfolders are still walked.
    if (!items.empty()) result_.folders.push_back(smbFolderNode(base_, rel.empty() ? "." : rel, std::move(items)));
    for (const auto& sub : subfolders) walk(sub);
  }

  smb::SmbDir open(const std::string& rel) {
    try {
      return client_.context().openDir(client_.share().withPath(rel).url());
    } catch (const smb::SmbError& e) {
      refuse(e, "Failed to open directory '" + rel + "': " + e.what());
    }
  }

  SmbClient& client_;
  std::string base_;
  ShareScan result_;
};
}  // namespace

fs_scan::FolderNode smbFolderNode(const std::string& base, const std::string& rel,
                                  std::vector<fs_scan::FolderItem> items) {
  auto slash = rel.rfind('/');
  fs_scan::FolderNode node;
  node.title = slash == std::string::npos ? rel : rel.substr(slash + 1);
  node.id = rel == "." ? base : base + "/" + rel;
  node.path = rel;
  node.items = std::move(items);
  return node;
}

ShareScan scanShareFolders(SmbClient& client) {
  ShareWalker walker(client);
  walker.walk("");
  return walker.take();
}

}  // namespace korvel::smb_scan
