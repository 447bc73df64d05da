#pragma once
// The scopes a granted plugin command acts within: the command scopes of the grants that admitted
// the call and the plugin's global scope. Entries are JSON maps ("path", "url", or "name",
// "sidecar" and "args"), with "$APPLOCALDATA" standing for the local data folder.
#include <nlohmann/json.hpp>

#include <vector>

namespace korvel::shell {

struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct CallScopes {
  std::vector<const ScopeLists*> command;  // one per matching grant that carries a scope
  const ScopeLists* global = nullptr;      // the plugin's global scope, if any
};

}  // namespace korvel::shell
