/*
 * Checks that the AI commands are registered but refuse their work with one fixed text, and that
 * process_query first echoes its input to stdout. Each test goes through call(), which looks the
 * command up in a fresh table, runs its task on a shared runtime and turns the outcome into a
 * string to compare.
 */
#include "commands/ai/Register.hxx"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

using namespace korvel;
using shell::Json;

namespace {
struct NoEvents : shell::Events {
  void emit(std::string_view, const Json&) override {}
};

// Runs a task command to its end; answers the rejection text, or "<ok>".
std::string call(const char* name, Json args) {
  // Static, so that one runtime serves every call. The table is local, which is enough because
  // future.get() below waits for the task to end.
  static shell::Runtime runtime(2, 2);
  static NoEvents events;
  shell::CommandTable table;
  ai::registerAiCommands(table);
  auto future = boost::asio::co_spawn(
      runtime.io(),
      table.find(name)->task(shell::CommandContext{shell::CommandArgs(name, std::move(args)), runtime, events}),
      boost::asio::use_future);
  try {
    future.get();
    return "<ok>";
  } catch (const shell::CommandFailure& e) {
    // Only a CommandFailure becomes text; another exception leaves call() and fails the test.
    return e.value().get<std::string>();
  }
}
}  // namespace

TEST(AiCommands, ProcessQueryPrintsTheInputUnchangedAndFails) {
  struct Case {
    Json input;
    std::string printed;
  } cases[] = {
      {"", "[AI] Request received: \n[AI] Feature disabled. Ignoring request.\n"},
      {"two\nlines", "[AI] Request received: two\nlines\n[AI] Feature disabled. Ignoring request.\n"},
  };
  for (auto& c : cases) {
    // Capturing starts anew for each case, so a case is compared with its own output alone.
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("process_query", {{"input", c.input}}), ai::kDisabledText);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

TEST(AiCommands, BadInputFailsOnTheArgumentAndPrintsNothing) {
  testing::internal::CaptureStdout();
  // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
  // wording of the type error open.
  EXPECT_EQ(call("process_query", {{"input", 5}}).rfind("invalid args `input` for command `process_query`: ", 0), 0u);
  EXPECT_EQ(call("process_query", Json::object()),
            "invalid args `input` for command `process_query`: command process_query missing required key input");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(AiCommands, ModelCommandsAlwaysAnswerTheFixedText) {
  for (auto name : {"download_model", "check_model_status"}) {
    EXPECT_EQ(call(name, Json::object()), ai::kDisabledText);
    EXPECT_EQ(call(name, {{"anything", 1}}), ai::kDisabledText);
  }
}
