// scan_smb_share's walk over a generated tree of 20,000 files in 2,000 folders on a loopback
// Samba server against `smbclient -c 'recurse; ls'` over the same share, in the same run.
// Goal: within 1.5x of smbclient.
#include "bench/fs_scan/BenchTree.hxx"
#include "commands/smb_scan/ShareScan.hxx"
#include "smb_scan/SambaServer.hxx"

#include <cstdio>
#include <unistd.h>

int main() {
  namespace fs = std::filesystem;
  using namespace korvel;
  fs::path scratch = fs::temp_directory_path() / ("korvel-bench-smb-" + std::to_string(::getpid()));
  fs::path tree = fs::temp_directory_path() / "korvel-bench-tree";
  bench::makeMusicTree(tree);
  testing::SambaServer server(scratch, {{"tree", tree, {"guest ok = yes"}}}, {"map to guest = bad user"});
  server.start();
  smb_scan::SmbCredentials c{"127.0.0.1", server.port(), "tree", "", ""};
  std::size_t files = 0;
  auto scan = [&] {
    auto client = smb_scan::connectSmb(c);
    files = 0;
    for (const auto& n : smb_scan::scanShareFolders(client).folders) files += n.items.size();
  };
  std::string cmd =
      "smbclient -p " + std::to_string(server.port()) + " -N //127.0.0.1/tree -c 'recurse; ls' > /dev/null 2>&1";
  auto smbclient = [&] { bench::runOrThrow(cmd); };
  scan();
  smbclient();
  double clientMs = bench::medianMs(5, smbclient);
  double scanMs = bench::medianMs(5, scan);
  std::printf("share scan: %zu files; scan_smb_share %.1f ms, smbclient recurse ls %.1f ms, ratio %.2f (goal <= 1.5)\n",
              files, scanMs, clientMs, scanMs / clientMs);
  server.stop();
  fs::remove_all(scratch);
  return 0;
}
