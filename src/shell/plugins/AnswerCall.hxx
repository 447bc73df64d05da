#pragma once
// Answers a plugin call with what `work` returns, or with its failure: a CommandFailure's value,
// any other exception's text.
#include "shell/CommandFailure.hxx"
#include "shell/Plugin.hxx"

#include <exception>
#include <string>

namespace korvel::shell {

template <class Work>
void answerCall(const Reply& reply, Work&& work) {
  try {
    reply.ok(work());
  } catch (const CommandFailure& e) {
    reply.fail(e.value());
  } catch (const std::exception& e) {
    reply.fail(std::string(e.what()));
  }
}

}  // namespace korvel::shell
