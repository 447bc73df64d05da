#pragma once
// The walk of a whole SMB share for folders that directly hold audio files: depth-first, one
// directory open at a time, paths relative to the share's root with "/" between names.
#include "audio_files/FolderNode.hxx"
#include "commands/smb_scan/SmbConnect.hxx"

#include <vector>

namespace korvel::smb_scan {

// The folders of the share with their audio files, in walk order. Blocks on the network: run it
// on the blocking pool. Throws SmbCommandError with "Failed to open directory '{}': {}" or
// "Directory entry error: {}".
std::vector<fs_scan::FolderNode> scanShareFolders(SmbClient& client);

// The report of one folder: id "smb://{host}/{share}" (and "/{rel}" below the root), title the
// last name of `rel` ("." for the root), path `rel` ("." for the root).
fs_scan::FolderNode smbFolderNode(const std::string& base, const std::string& rel,
                                  std::vector<fs_scan::FolderItem> items);

}  // namespace korvel::smb_scan
