/*
 * Reads the process environment on each call and treats a value that is not UTF-8 as unset.
 */
#include "shell/Sandbox.hxx"

#include "base/Utf8.hxx"

#include <cstdlib>

namespace korvel::shell {

bool environmentVariableSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && base::isValidUtf8(v);
}

bool isSandboxed() { return environmentVariableSet("FLATPAK_ID") || environmentVariableSet("SNAP"); }

}  // namespace korvel::shell
