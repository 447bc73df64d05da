#include "smb_scan/SmbFixture.hxx"

#include <fstream>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace korvel::testing {

namespace {
std::unique_ptr<SmbFixture>& instance() {
  static std::unique_ptr<SmbFixture> f;
  return f;
}

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "audio";
}
}  // namespace

void writePatternFile(const fs::path& path, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 rng(size);
  std::string block(1 << 16, '\0');
  for (std::size_t done = 0; done < size;) {
    for (auto& c : block) c = static_cast<char>(rng());
    std::size_t n = std::min(block.size(), size - done);
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

SmbFixture& SmbFixture::get() {
  if (!instance()) instance() = std::make_unique<SmbFixture>();
  return *instance();
}

void SmbFixture::shutdown() { instance().reset(); }

SmbFixture::SmbFixture()
    : scratch_(fs::temp_directory_path() / ("korvel-smb-" + std::to_string(::getpid()))), music_(scratch_ / "music") {
  fs::remove_all(scratch_);
  for (const char* f : {"a.mp3", "cover.jpg", "Rock/b.flac", "Rock/Live/c.ogg", "Caf\xC3\xA9/d\xC3\xA9j\xC3\xA0.mp3",
                        "live.mp3/e.mp3", "flac", ".mp3", "Empty/Deeper/readme.txt"})
    touch(music_ / f);
  touch(scratch_ / "locked/ok.mp3");
  touch(scratch_ / "locked/private/secret.mp3");
  touch(scratch_ / "locked/private/inner/deeper.mp3");
  touch(scratch_ / "locked/open/after.mp3");
  shell("chmod -R a+rX '" + scratch_.string() + "'");
  fs::permissions(scratch_ / "locked/private", fs::perms::owner_all);  // root only: guests and users are refused

  a_ = std::make_unique<SambaServer>(
      scratch_ / "server-a",
      std::vector<SambaShare>{
          {"music", music_, {"guest ok = yes"}},
          {"members", music_, {"guest ok = no", std::string("valid users = ") + SambaServer::kUser}},
          {"sealed",
           music_,
           {"guest ok = no", std::string("valid users = ") + SambaServer::kUser, "smb encrypt = required"}},
          {"locked", scratch_ / "locked", {"guest ok = yes"}},
          {"shut", scratch_ / "locked/private", {"guest ok = yes"}},
          {"files", scratch_ / "files", {"guest ok = yes"}},
      },
      std::vector<std::string>{"map to guest = bad user"});
  b_ = std::make_unique<SambaServer>(
      scratch_ / "server-b",
      std::vector<SambaShare>{{"music", music_, {"guest ok = no", std::string("valid users = ") + SambaServer::kUser}}},
      std::vector<std::string>{"map to guest = never", "restrict anonymous = 2", "server signing = mandatory"});
  fs::create_directories(scratch_ / "files");
  a_->start();
  b_->start();
}

SmbFixture::~SmbFixture() {
  a_.reset();
  b_.reset();
  std::error_code ec;
  fs::remove_all(scratch_, ec);
}

}  // namespace korvel::testing
