#pragma once
// Runs the player's commands the way the dispatch does: each call a task on a real runtime.
#include "commands/player/Register.hxx"
#include "shell/CommandTable.hxx"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace korvel::player::test {

using Json = nlohmann::json;

class NullEvents final : public shell::Events {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

class PlayerHarness {
 public:
  PlayerHarness();
  ~PlayerHarness();

  // The command's answer; throws CommandFailure with its error.
  Json call(const std::string& name, Json args = Json::object());
  // The command's error text, or "<no failure>".
  std::string failure(const std::string& name, Json args = Json::object());

  AudioPlayerState& state() { return *state_; }
  shell::Runtime& runtime() { return *runtime_; }

 private:
  std::unique_ptr<shell::Runtime> runtime_;
  shell::CommandTable table_;
  NullEvents events_;
  std::shared_ptr<AudioPlayerState> state_;
};

Json track(const std::string& url, const std::string& id);

}  // namespace korvel::player::test
