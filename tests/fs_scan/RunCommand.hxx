#pragma once
// Runs one registered task command the way the command bridge does, for tests: arguments as
// JSON, channels collected in memory, the answer or the rejection value returned.
#include "shell/CommandTable.hxx"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <mutex>
#include <stdexcept>
#include <variant>
#include <vector>

namespace korvel::testing {

class CollectingChannel : public shell::Channel {
 public:
  void send(const nlohmann::json& message) override {
    std::lock_guard g(m_);
    messages_.push_back(message);
  }
  std::vector<nlohmann::json> messages() {
    std::lock_guard g(m_);
    return messages_;
  }

 private:
  std::mutex m_;
  std::vector<nlohmann::json> messages_;
};

class NoEvents : public shell::Events {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

struct CommandOutcome {
  bool ok = false;
  shell::Json value;  // the answer, or the rejection value
};

// Channels are passed in `args` as "__CHANNEL__:<index into channels>".
inline CommandOutcome runCommand(shell::CommandTable& table, shell::Runtime& runtime, const std::string& name,
                                 shell::Json args, std::vector<std::shared_ptr<CollectingChannel>> channels = {}) {
  const auto* entry = table.find(name);
  if (!entry || !entry->task) throw std::logic_error("no task command " + name);
  static NoEvents events;
  shell::CommandArgs commandArgs(name, std::move(args), false, [channels](std::uint64_t id) -> shell::ChannelPtr {
    return id < channels.size() ? channels[id] : nullptr;
  });
  auto fut = boost::asio::co_spawn(
      runtime.io(),
      [&]() -> boost::asio::awaitable<CommandOutcome> {
        try {
          // No temporaries inside the co_await expression: GCC 12 destroys those twice.
          shell::CommandContext context{commandArgs, runtime, events};
          auto task = entry->task(std::move(context));
          shell::Json answer = co_await std::move(task);
          co_return CommandOutcome{true, std::move(answer)};
        } catch (const shell::CommandFailure& f) {
          co_return CommandOutcome{false, f.value()};
        }
      },
      boost::asio::use_future);
  return fut.get();
}

}  // namespace korvel::testing
