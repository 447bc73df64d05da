#pragma once
// The walk of a whole SMB share for folders that directly hold audio files: depth-first, one
// directory open at a time, paths relative to the share's root with "/" between names.
#include "audio_files/FolderNode.hxx"
#include "commands/smb_scan/SmbConnect.hxx"

#include <vector>

namespace korvel::smb_scan {

struct ShareScan {
  std::vector<fs_scan::FolderNode> folders;  // in walk order
  // Subfolders the server refused to list ("Failed to open directory '{}': {}", "Directory entry
  // error: {}"), by their path below the share's root: they and what lies below them are left out,
  // the rest of the share is read.
  std::vector<fs_scan::ScanProblem> problems;
};

// The folders of the share with their audio files. Blocks on the network: run it on the blocking
// pool. Throws SmbCommandError ("Failed to open directory '{}': {}", "Directory entry error: {}")
// when the share's root cannot be listed, and for any subfolder when the connection is lost: a
// share read only in part would look like folders removed from it.
ShareScan scanShareFolders(SmbClient& client);

// The report of one folder: id "smb://{host}/{share}" (and "/{rel}" below the root), title the
// last name of `rel` ("." for the root), path `rel` ("." for the root).
fs_scan::FolderNode smbFolderNode(const std::string& base, const std::string& rel,
                                  std::vector<fs_scan::FolderItem> items);

}  // namespace korvel::smb_scan
