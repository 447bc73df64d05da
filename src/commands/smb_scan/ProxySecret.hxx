#pragma once
// The SMB proxy's secret: 128 bits from the system's random source, the first segment of every
// address the proxy serves, so only a holder of an address Korvel handed out (the interface, the
// player, a renderer given a track) can read a share.
//
// It is kept across restarts in a file only the user can read (mode 0600, in a folder of mode
// 0700) under the local data folder, so queue addresses stored before a restart stay valid.
#include <filesystem>
#include <string>
#include <string_view>

namespace korvel::smb_scan {

class ProxySecret {
 public:
  // 32 lower-case hex digits.
  static constexpr std::size_t kHexLength = 32;

  // The secret stored at `file`, or a new one written there when the file is missing, unreadable
  // or does not hold a well-formed secret. A secret that cannot be stored is still used for this
  // run. Throws std::system_error only when the random source fails. Blocks on the file.
  static ProxySecret loadOrCreate(const std::filesystem::path& file);
  // A secret for this run only.
  static ProxySecret ephemeral();

  const std::string& text() const noexcept { return text_; }
  // Constant-time comparison with an offered secret.
  bool matches(std::string_view offered) const noexcept;

 private:
  explicit ProxySecret(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace korvel::smb_scan
