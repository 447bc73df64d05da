#pragma once
// The chat page's commands. This build has no model behind them: every call fails with one
// fixed text.
#include "shell/CommandTable.hxx"

namespace korvel::ai {

inline constexpr const char* kDisabledText = "AI functionality is not enabled in this build.";

// `process_query`, `download_model`, `check_model_status`.
void registerAiCommands(shell::CommandTable& table);

}  // namespace korvel::ai
