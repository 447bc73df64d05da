/*
 * Builds the JSON for folder reports and the scan's closing summary; a folder's entries go through
 * the item overload, so a key changed there changes in each report too.
 */
#include "commands/fs_scan/FolderNode.hxx"

namespace korvel::fs_scan {

shell::Json toJson(const FolderItem& item) { return {{"id", item.id}, {"title", item.title}, {"path", item.path}}; }

shell::Json toJson(const FolderNode& node) {
  // Made an array before the loop, so a node without items still gives an empty list.
  shell::Json items = shell::Json::array();
  for (const auto& i : node.items) items.push_back(toJson(i));
  return {{"id", node.id}, {"title", node.title}, {"path", node.path}, {"items", std::move(items)}};
}

shell::Json toJson(const ScanSummary& s) {
  shell::Json problems = shell::Json::array();
  for (const auto& p : s.problems) problems.push_back({{"path", p.path}, {"message", p.message}});
  return {{"total_folders", s.totalFolders}, {"total_files", s.totalFiles}, {"problems", std::move(problems)}};
}

}  // namespace korvel::fs_scan
