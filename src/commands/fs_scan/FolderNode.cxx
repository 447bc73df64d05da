#include "commands/fs_scan/FolderNode.hxx"

namespace korvel::fs_scan {

shell::Json toJson(const FolderItem& item) {
  return {{"id", item.id}, {"title", item.title}, {"path", item.path}};
}

shell::Json toJson(const FolderNode& node) {
  shell::Json items = shell::Json::array();
  for (const auto& i : node.items) items.push_back(toJson(i));
  return {{"id", node.id}, {"title", node.title}, {"path", node.path}, {"items", std::move(items)}};
}

shell::Json toJson(const ScanSummary& s) {
  return {{"total_folders", s.totalFolders}, {"total_files", s.totalFiles}};
}

} // namespace korvel::fs_scan
