#pragma once
// The native command layer as the interface uses it, for the transfer tests: a runtime, the
// command table with the transfer and SSDP commands, and an Events sink that records every event
// and can answer it the way the interface would, from a thread of its own.
#include "commands/ssdp_raw/Register.hxx"
#include "commands/transfer/Register.hxx"
#include "shell/CommandTable.hxx"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::testing {

using shell::Json;

class RecordingEvents : public shell::Events {
 public:
  using Hook = std::function<void(const std::string& name, const Json& payload)>;

  void emit(std::string_view name, const Json& payload) override {
    Hook hook;
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(name), payload);
      hook = hook_;
    }
    changed_.notify_all();
    if (hook) hook(std::string(name), payload);
  }
  void onEvent(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  std::vector<std::pair<std::string, Json>> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t count(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (auto& [event, payload] : events_) n += event == name;
    return n;
  }
  // Waits (at most 20 s) until `name` has been emitted `n` times.
  bool waitFor(const std::string& name, std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      std::size_t seen = 0;
      for (auto& [event, payload] : events_) seen += event == name;
      return seen >= n;
    });
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
  Hook hook_;
};

class Harness {
 public:
  Harness() {
    transfer::registerTransferCommands(table, state);
    ssdp_raw::registerSsdpCommands(table);
  }
  ~Harness() {
    events.onEvent(nullptr);
    for (;;) {
      std::vector<std::thread> pending;
      {
        std::lock_guard lock(threadsMutex_);
        pending.swap(threads_);
      }
      if (pending.empty()) break;
      for (auto& t : pending) t.join();
    }
    try {
      call("stop_export_server");
    } catch (...) {
    }
    runtime.shutdown();
  }

  // Runs a command as the bridge does and waits for its answer; rethrows its failure.
  Json call(const std::string& name, Json args = Json::object()) {
    const auto* entry = table.find(name);
    if (!entry) throw std::logic_error("no command " + name);
    shell::CommandContext context{shell::CommandArgs(name, std::move(args)), runtime, events};
    return boost::asio::co_spawn(runtime.io(), entry->task(std::move(context)), boost::asio::use_future).get();
  }
  // Runs `f` on a thread of its own, as the interface answers an event later.
  void later(std::function<void()> f) {
    std::lock_guard lock(threadsMutex_);
    threads_.emplace_back(std::move(f));
  }

  shell::Runtime runtime{4, 4};
  shell::CommandTable table;
  RecordingEvents events;
  std::shared_ptr<transfer::AppState> state = transfer::AppState::create();

 private:
  std::mutex threadsMutex_;
  std::vector<std::thread> threads_;
};

// Output and exit status of a shell command.
inline std::pair<int, std::string> runCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  char chunk[4096];
  while (const auto n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace korvel::testing
