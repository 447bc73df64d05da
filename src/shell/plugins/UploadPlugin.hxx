#pragma once
// Plugin "upload": file download and upload with progress.
//   download {url, filePath: absolute path, headers?: [[name, value]] | {name: value},
//             onProgress: channel, id?: number, maxBytes?: number} -> null once the file is
//             complete; a body past maxBytes is stopped there and fails "download of <url>
//             failed: the answer is larger than <n> bytes", leaving no file
// The URL must be http or https; the file must lie within the file-system scope (the fs
// plugin's scope and the run-time scope of allow_folder), else "forbidden path: <path>". The body
// is written to a temporary file beside the target and renamed over it only when the transfer
// ends with a status of 200 to 299; any other status, a failed or interrupted transfer, or the
// program's end leaves no file behind. Progress messages, at most ten a second and one at the
// end: {id, progress: bytes since the last message, progressTotal: bytes so far,
//       total: the announced length or 0, transferSpeed: bytes per second}.
//   upload {url, filePath: absolute path, method?: "POST" | "PUT" | "PATCH" (POST), headers?,
//           onProgress?: channel, id?: number} -> the answer's body as text (at most 1 MiB kept)
// The file, within the same scope as a download's target, is sent as the request body as it is
// read, never held whole; a status outside 200 to 299 fails the call with "upload to <url>
// failed: HTTP <status>". Progress messages as for a download, counting the bytes sent.
#include "shell/Plugin.hxx"
#include "shell/ScopeMatch.hxx"

#include <memory>

namespace korvel::curl {
class Multi;
}

namespace korvel::shell {

template <class Handler>
class PluginCommands;

class UploadPlugin : public Plugin {
 public:
  // `fsScope`: the file-system plugin's global scope from the permission set; `runtimeScope`:
  // the scope that allow_folder widens.
  UploadPlugin(ScopeLists fsScope, std::shared_ptr<FsRuntimeScope> runtimeScope);
  // Cancels running downloads (their temporary files are removed).
  ~UploadPlugin() override;
  std::string_view name() const override { return "upload"; }
  // Removes the temporary files that downloads of an earlier run left behind (a process killed
  // mid-download cannot remove its own) from the folders downloads write to.
  void setup(Shell& shell) override;
  // Removes from `folder` the files named like a download's or a file write's temporary file
  // (".<name>.<12 hex digits>.part"), nothing else; answers how many. Never throws.
  static std::size_t removeLeftovers(const std::filesystem::path& folder) noexcept;
  bool invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes& scopes,
              Reply reply) override;

 private:
  // One function per command; each answers the call itself (its checks' failures included).
  using Command = void (UploadPlugin::*)(Shell&, CommandArgs, Reply);
  static const PluginCommands<Command> kCommands;
  void download(Shell& shell, CommandArgs args, Reply reply);
  void upload(Shell& shell, CommandArgs args, Reply reply);

  ScopeLists fsScope_;
  std::shared_ptr<FsRuntimeScope> runtimeScope_;
  std::unique_ptr<curl::Multi> multi_;
};

}  // namespace korvel::shell
