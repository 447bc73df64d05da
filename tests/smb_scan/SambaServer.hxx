#pragma once
// A real Samba smbd for tests: its own configuration, state folders and shares under a scratch
// folder, listening on a free high port on 127.0.0.1 only, with a password user in its own
// passdb. The destructor ends smbd and the samba-dcerpcd workers it started, by their PIDs.
#include <filesystem>
#include <string>
#include <vector>

namespace korvel::testing {

struct SambaShare {
  std::string name;
  std::filesystem::path path;
  std::vector<std::string> options;  // "key = value" lines
};

class SambaServer {
 public:
  // The user in the server's passdb (an existing system account, so no user is added to the
  // machine).
  static constexpr const char* kUser = "daemon";
  static constexpr const char* kPassword = "korvel-Secret-1";

  SambaServer(std::filesystem::path scratch, std::vector<SambaShare> shares,
              std::vector<std::string> globalOptions = {});
  ~SambaServer();
  SambaServer(const SambaServer&) = delete;
  SambaServer& operator=(const SambaServer&) = delete;

  // Waits until the port accepts connections; when smbd cannot bind its port (another test took
  // it meanwhile), moves to another free port. Throws std::runtime_error.
  void start();
  void stop();  // ends smbd and its workers, waits for them
  std::uint16_t port() const noexcept { return port_; }
  const std::filesystem::path& config() const noexcept { return config_; }

 private:
  void writeConfig();
  bool startOnce();
  std::filesystem::path scratch_;
  std::vector<SambaShare> shares_;
  std::vector<std::string> globalOptions_;
  std::filesystem::path config_;
  std::uint16_t port_ = 0;
  int pid_ = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
std::uint16_t freeLoopbackPort();
// Runs a shell command; answers its exit status.
int shell(const std::string& command);

}  // namespace korvel::testing
