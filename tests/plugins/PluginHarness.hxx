#pragma once
// What the plugin tests share: a shell without a window (plugins are called directly, as the
// bridge would after its checks), a scratch data folder, collected channel messages, the local
// HTTP peer and a network namespace whose address drops every packet.
#include "shell/Plugin.hxx"
#include "shell/ApplicationContext.hxx"
#include "shell/Shell.hxx"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::test {

using shell::Json;

struct Answer {
  bool ok = false;
  Json value;
  std::string text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
  std::string bytes() const;
};

// A channel that keeps what it is sent.
class CollectingChannel : public shell::Channel {
 public:
  void send(const Json& message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
  }
  std::vector<Json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Json> messages_;
};

class TestShell {
 public:
  TestShell();
  ~TestShell();
  shell::Shell& shell() { return *shell_; }
  const std::filesystem::path& root() const { return root_; }  // scratch folder, removed at the end
  const shell::AppPaths& paths() const { return shell_->paths(); }
  // The channel that the argument "__CHANNEL__:<n>" (or a number n) resolves to.
  std::shared_ptr<CollectingChannel> channel(std::uint64_t id);

  // Calls `command` of `plugin` and waits for its answer (at most 60 s).
  Answer call(shell::Plugin& plugin, const std::string& command, Json args, const shell::CallScopes& scopes = {});

 private:
  std::filesystem::path root_;
  std::unique_ptr<shell::Runtime> runtime_;
  shell::CommandTable commands_;
  std::unique_ptr<shell::ApplicationContext> context_;
  std::unique_ptr<shell::Shell> shell_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<CollectingChannel>> channels_;
};

// The HTTP peer (http_peer.py) on 127.0.0.1 or on `address`, ended with the object.
class HttpPeer {
 public:
  explicit HttpPeer(std::string address = "127.0.0.1");
  ~HttpPeer();
  std::string url(const std::string& path) const { return "http://" + address_ + ":" + std::to_string(port_) + path; }

 private:
  std::string address_;
  int pid_ = -1;
  int port_ = 0;
};

// A network namespace behind a veth pair; its address never answers (every packet is dropped).
class SilentAddress {
 public:
  SilentAddress();
  ~SilentAddress();
  const std::string& address() const { return address_; }

 private:
  std::string ns_, hostSide_, address_;
};

// A port on 127.0.0.1 that nothing listens on, held for the rest of the test program.
int closedPort();

// Runs a shell command line; answers its exit status.
int run(const std::string& commandLine);

}  // namespace korvel::test
