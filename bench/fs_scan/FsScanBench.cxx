// scan_filesystem's walk over a generated tree of 20,000 files in 2,000 folders against
// `find -type f` over the same tree, in the same run. Goal: within 1.5x of find.
#include "bench/fs_scan/BenchTree.hxx"
#include "commands/fs_scan/FolderWalk.hxx"

#include <cstdio>
#include <unistd.h>

int main() {
  namespace fs = std::filesystem;
  using namespace korvel;
  fs::path root = fs::temp_directory_path() / "korvel-bench-tree";
  bench::makeMusicTree(root);
  std::uint32_t files = 0;
  // The walk with its reports, as the command hands them to its channel...
  auto walk = [&] { files = fs_scan::walkFolders(root.string(), [](const fs_scan::FolderNode&) {}).totalFiles; };
  // ...and with each report also turned into the JSON value that the channel takes.
  auto walkJson = [&] {
    fs_scan::walkFolders(root.string(), [](const fs_scan::FolderNode& n) { (void)fs_scan::toJson(n); });
  };
  auto find = [&] { bench::runOrThrow("find '" + root.string() + "' -type f > /dev/null"); };
  walk();  // warm the caches
  find();
  double findMs = bench::medianMs(9, find);
  double walkMs = bench::medianMs(9, walk);
  double jsonMs = bench::medianMs(9, walkJson);
  std::printf(
      "folder scan: %u files; find -type f %.1f ms; walk %.1f ms, ratio %.2f (goal <= 1.5); "
      "walk with JSON messages %.1f ms, ratio %.2f\n",
      files, findMs, walkMs, walkMs / findMs, jsonMs, jsonMs / findMs);
  return 0;
}
