#pragma once
// The Samba servers and the music tree that the SMB tests share: server A with a guest share, a
// user share and an encrypted share over the same tree and a share with an unreadable folder;
// server B refusing guests, with mandatory signing. Started once per test binary.
#include "smb_scan/SambaServer.hxx"

#include <filesystem>
#include <memory>

namespace korvel::testing {

class SmbFixture {
 public:
  static SmbFixture& get();  // starts the servers on first use
  static void shutdown();    // ends them (at the end of the test binary)

  const std::filesystem::path& scratch() const { return scratch_; }
  const std::filesystem::path& music() const { return music_; }
  SambaServer& a() { return *a_; }
  SambaServer& b() { return *b_; }

  SmbFixture();
  ~SmbFixture();

 private:
  std::filesystem::path scratch_;
  std::filesystem::path music_;
  std::unique_ptr<SambaServer> a_;
  std::unique_ptr<SambaServer> b_;
};

// Writes a file of `size` bytes of a fixed pseudo-random pattern.
void writePatternFile(const std::filesystem::path& path, std::size_t size);

}  // namespace korvel::testing
