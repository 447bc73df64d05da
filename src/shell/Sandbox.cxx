#include "shell/Sandbox.hxx"

#include "shell/Utf8.hxx"

#include <cstdlib>

namespace korvel::shell {

bool environmentVariableSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && isValidUtf8(v);
}

bool isSandboxed() { return environmentVariableSet("FLATPAK_ID") || environmentVariableSet("SNAP"); }

} // namespace korvel::shell
