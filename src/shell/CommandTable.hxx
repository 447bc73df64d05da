#pragma once
// The application's own commands by exact name. Each area registers its commands here at start;
// the dispatch looks them up byte for byte.
#include "shell/CommandArgs.hxx"
#include "shell/Events.hxx"
#include "shell/Runtime.hxx"

#include "shell/Runtime.hxx"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace korvel::shell {

// What a command body gets besides its arguments.
struct CommandContext {
  CommandArgs args;
  Runtime& runtime;
  Events& events;
};

// Runs synchronously on the GTK main thread inside the dispatch.
using MainCommand = std::function<Json(CommandContext&)>;
// Runs in a task of its own on the async runtime; never cancelled once started.
using TaskCommand = std::function<boost::asio::awaitable<Json>(CommandContext)>;

class CommandTable {
 public:
  struct Entry {
    MainCommand main;  // set for main-arm commands
    TaskCommand task;  // set for task-arm commands
  };

  void addMain(std::string name, MainCommand command);
  void addTask(std::string name, TaskCommand command);
  // nullptr when no command has exactly this name.
  const Entry* find(std::string_view name) const;
  std::size_t size() const noexcept { return entries_.size(); }

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace korvel::shell
