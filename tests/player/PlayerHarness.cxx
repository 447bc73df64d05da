/*
 * Runs a named command as a coroutine on the harness's own runtime and blocks the test thread on
 * its future, so whatever the task throws surfaces from `call`.
 */
#include "PlayerHarness.hxx"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace korvel::player::test {

PlayerHarness::PlayerHarness()
    : runtime_(std::make_unique<shell::Runtime>(2, 4)), state_(std::make_shared<AudioPlayerState>()) {
  registerPlayerCommands(table_, state_);
}

// Runs ahead of the members' own destruction, so the runtime is shut down while `state_`,
// `events_` and `table_` still exist.
PlayerHarness::~PlayerHarness() { runtime_->shutdown(); }

Json PlayerHarness::call(const std::string& name, Json args) {
  const auto* entry = table_.find(name);
  if (!entry || !entry->task) throw std::logic_error("no task command " + name);
  auto future = boost::asio::co_spawn(
      runtime_->io(), entry->task(shell::CommandContext{shell::CommandArgs(name, std::move(args)), *runtime_, events_}),
      boost::asio::use_future);
  return future.get();
}

// Only CommandFailure becomes text; the logic_error for an unknown name still reaches the test.
std::string PlayerHarness::failure(const std::string& name, Json args) {
  try {
    call(name, std::move(args));
  } catch (const shell::CommandFailure& e) {
    return e.value().is_string() ? e.value().get<std::string>() : e.value().dump();
  }
  return "<no failure>";
}

Json track(const std::string& url, const std::string& id) {
  return Json{{"url", url}, {"id", id}, {"title", "T " + id}, {"artist", "A"}, {"album", "B"}, {"artwork", ""}};
}

}  // namespace korvel::player::test
