/*
 * Turns scan results into JSON objects, nesting a folder's files under "items" and a summary's
 * left-out paths under "problems".
 */
#include "audio_files/FolderNode.hxx"

namespace korvel::fs_scan {

nlohmann::json toJson(const FolderItem& item) { return {{"id", item.id}, {"title", item.title}, {"path", item.path}}; }

nlohmann::json toJson(const FolderNode& node) {
  // Made as an explicit array so that a folder without files gives [], where a default-made value
  // would give null.
  nlohmann::json items = nlohmann::json::array();
  for (const auto& i : node.items) items.push_back(toJson(i));
  return {{"id", node.id}, {"title", node.title}, {"path", node.path}, {"items", std::move(items)}};
}

nlohmann::json toJson(const ScanSummary& s) {
  nlohmann::json problems = nlohmann::json::array();
  for (const auto& p : s.problems) problems.push_back({{"path", p.path}, {"message", p.message}});
  return {{"total_folders", s.totalFolders}, {"total_files", s.totalFiles}, {"problems", std::move(problems)}};
}

}  // namespace korvel::fs_scan
