#pragma once
// A plugin's commands by exact name, each with the one function that does it. The table is the
// plugin's only list of its names: a call is looked up in it, and a name it lacks is a command
// the plugin does not have. CommandTable holds the application's own commands, whose bodies all
// take a CommandContext; a plugin's handlers take what that plugin hands them, so the handler
// type is the plugin's own.
#include "shell/plugins/AnswerCall.hxx"

#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace korvel::shell {

template <class Handler>
class PluginCommands {
 public:
  PluginCommands(std::initializer_list<std::pair<std::string_view, Handler>> entries) {
    for (const auto& [name, handler] : entries)
      if (!handlers_.emplace(std::string(name), handler).second)
        throw std::logic_error("plugin command listed twice: " + std::string(name));
  }

  // nullptr when the plugin has no command of exactly this name. The handler lives as long as
  // the table.
  const Handler* find(std::string_view name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
  }

  // For tables of handlers that return the answer: answers `reply` with what the handler of
  // `name` returns for `inputs`, or with its failure. False when the table has no such command.
  template <class... Inputs>
  bool answer(std::string_view name, const Reply& reply, const Inputs&... inputs) const {
    const Handler* handler = find(name);
    if (!handler) return false;
    answerCall(reply, [&] { return Json((*handler)(inputs...)); });
    return true;
  }

  // For tables of handlers that answer the call themselves, now or later: hands the handler of
  // `name` to `call`, which runs it; what it throws is the call's failure. False when the table
  // has no such command.
  template <class Call>
  bool run(std::string_view name, const Reply& reply, Call&& call) const {
    const Handler* handler = find(name);
    if (!handler) return false;
    runCall(reply, [&] { call(*handler); });
    return true;
  }

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace korvel::shell
