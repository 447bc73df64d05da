#pragma once
// Which folders allow_folder may open to the file-system commands: a folder the user chose in the
// folder dialog (remembered across runs, so a registered library's folder opens again at the next
// start), or a folder inside one. Never `/`, a system folder, Korvel's own data, configuration,
// cache or the keyring folder, a hidden folder of the home folder (~/.ssh, ~/.config) or anything
// in one, nor a folder that holds one of those (a grant is recursive). A folder that was never
// chosen is refused whatever the page asks, also in a profile that has no list yet. Thread-safe.
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace korvel::shell {

struct AppPaths;

// allow_folder's refusal; what() names the folder and the reason.
class FolderRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FolderAdmission {
 public:
  // `protectedFolders`: folders never opened, nor any folder that holds one. `chosenFile`: where
  // the chosen folders are remembered (a JSON list, mode 0600); empty: this run only. `home`: the
  // user's home folder, whose hidden folders are never opened; empty: none.
  FolderAdmission(std::vector<std::filesystem::path> protectedFolders, std::filesystem::path chosenFile,
                  std::filesystem::path home = {});
  // Korvel's folders and the keyring folder of `paths`, remembered in its configuration folder;
  // the home folder from $HOME or the user database.
  static std::shared_ptr<FolderAdmission> forPaths(const AppPaths& paths);

  // Remembers a folder the user chose in the dialog. Blocks on the file.
  void recordChosen(const std::filesystem::path& folder);
  // Throws FolderRefused unless `folder` may be opened. Blocks on file-system lookups.
  void check(const std::filesystem::path& folder);

 private:
  void load();
  std::vector<std::filesystem::path> protected_;
  std::filesystem::path home_;
  std::filesystem::path chosenFile_;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> chosen_;
};

}  // namespace korvel::shell
