#pragma once
// A folder that directly holds audio files and its files, as the folder scan and the SMB share
// scan report them, and the folder scan's summary.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::fs_scan {

struct FolderItem {
  std::string id;     // the file's path
  std::string title;  // the file's name, extension included
  std::string path;   // the same text as id
};

struct FolderNode {
  std::string id;
  std::string title;
  std::string path;
  std::vector<FolderItem> items;  // in listing order; never empty in a report
};

// A folder or file the walk had to leave out, by its path: a folder that could not be listed
// (the walk goes on with the rest of the tree) or a name that is not valid UTF-8 (it could not be
// opened again under its text, so neither it nor, for a folder, anything below it is reported).
struct ScanProblem {
  std::string path;  // invalid parts replaced by U+FFFD
  std::string message;
};

struct ScanSummary {
  std::uint32_t totalFolders = 0;
  std::uint32_t totalFiles = 0;
  std::vector<ScanProblem> problems;  // in walk order
};

nlohmann::json toJson(const FolderItem& item);
nlohmann::json toJson(const FolderNode& node);
nlohmann::json toJson(const ScanSummary& summary);

}  // namespace korvel::fs_scan
