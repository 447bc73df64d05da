/*
 * Keeps main and task commands in one map, each entry with one arm filled and the other empty. A
 * name taken under either arm cannot be registered again: emplace leaves the first entry in place
 * and the call throws.
 */
#include "shell/CommandTable.hxx"

#include <stdexcept>

namespace korvel::shell {

void CommandTable::addMain(std::string name, MainCommand command) {
  if (!entries_.emplace(std::move(name), Entry{std::move(command), {}}).second)
    throw std::logic_error("command registered twice");
}

void CommandTable::addTask(std::string name, TaskCommand command) {
  if (!entries_.emplace(std::move(name), Entry{{}, std::move(command)}).second)
    throw std::logic_error("command registered twice");
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace korvel::shell
