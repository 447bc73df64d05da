#include "commands/player/Register.hxx"

#include "commands/player/PlayerCommands.hxx"

void registerPlayerCommands(korvel::shell::CommandTable& table,
                            std::shared_ptr<korvel::player::AudioPlayerState> state) {
  using namespace korvel;
  for (const auto* group : {&player::playlistCommands(), &player::transportCommands()}) {
    for (const player::NamedCommand& command : *group) {
      table.addTask(command.name,
                    [state, run = command.run](shell::CommandContext ctx) -> boost::asio::awaitable<shell::Json> {
                      player::Answer answer = co_await run(*state, ctx);
                      // The table carries nlohmann::json, whose objects keep their keys sorted; the values and
                      // the float digits are the same.
                      co_return shell::Json::parse(answer.dump());
                    });
    }
  }
}
