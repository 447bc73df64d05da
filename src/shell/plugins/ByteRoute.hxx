#pragma once
// Command calls that carry raw bytes. The page cannot send or receive bytes through a script
// message, so such calls travel as a fetch of Korvel's own origin:
//
//   POST korvel://localhost/__ipc/<percent-encoded command key>   e.g. /__ipc/plugin%3Afs%7Cread_file
//   X-Korvel-Key:  the run's invoke key
//   X-Korvel-Args: the percent-encoded JSON text of the arguments (optional, default {})
//   body:          raw bytes (optional); the command receives them as the argument `data`
//
// The call then goes through the same invoke-key and permission checks as every other call
// (Shell::handleCall). The answer: 200 with the raw bytes (application/octet-stream) when the
// command answers bytes, 200 with the JSON value (application/json) otherwise, and 400 with the
// JSON error value (application/json) when the command fails.
#include "shell/CommandFailure.hxx"

#include <string>

namespace korvel::shell {

class Shell;
class CommandArgs;

// Installs the byte route for `shell` (main thread, before the window loads). Idempotent.
void installByteRoute(Shell& shell);

// Wraps bytes as a command answer that the byte route delivers raw.
Json bytesValue(std::string bytes);
// The bytes of argument `key`: raw bytes from the byte route. Throws CommandFailure with the
// argument-error text when the key is missing or is not bytes.
std::string bytesArgument(const CommandArgs& args, const char* key);

}  // namespace korvel::shell
