#pragma once
// Answering a plugin call: with what `work` returns (answerCall), or by `work` itself (runCall);
// a failure answers with a CommandFailure's value or any other exception's text.
#include "shell/CommandFailure.hxx"
#include "shell/Plugin.hxx"

#include <exception>
#include <string>

namespace korvel::shell {

// Runs `work`, which answers the call itself (now or later); what it throws answers the call as
// its failure instead, so nothing escapes a plugin's invoke.
template <class Work>
void runCall(const Reply& reply, Work&& work) {
  try {
    work();
  } catch (const CommandFailure& e) {
    reply.fail(e.value());
  } catch (const std::exception& e) {
    reply.fail(std::string(e.what()));
  }
}

template <class Work>
void answerCall(const Reply& reply, Work&& work) {
  runCall(reply, [&] { reply.ok(work()); });
}

}  // namespace korvel::shell
