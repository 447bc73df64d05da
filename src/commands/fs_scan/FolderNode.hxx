#pragma once
// A folder that directly holds audio files and its files, as the folder scan and the SMB share
// scan report them, and the folder scan's summary.
#include "shell/CommandFailure.hxx"

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::fs_scan {

struct FolderItem {
  std::string id;    // the file's path
  std::string title; // the file's name, extension included
  std::string path;  // the same text as id
};

struct FolderNode {
  std::string id;
  std::string title;
  std::string path;
  std::vector<FolderItem> items; // in listing order; never empty in a report
};

struct ScanSummary {
  std::uint32_t totalFolders = 0;
  std::uint32_t totalFiles = 0;
};

shell::Json toJson(const FolderItem& item);
shell::Json toJson(const FolderNode& node);
shell::Json toJson(const ScanSummary& summary);

} // namespace korvel::fs_scan
