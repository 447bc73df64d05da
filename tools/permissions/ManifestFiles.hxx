#pragma once
// The compact file forms of config/permissions. A manifest file:
//   {"manifest": "<name>",
//    "commands": ["<command>", ...],          // each gets "allow-<kebab>" and "deny-<kebab>"
//    "default": ["<member>", ...],            // optional default group
//    "entries": {"<id>": {"allow": [...], "deny": [...], "allowedScope": [...],
//                         "deniedScope": [...], "platforms": [...]}},   // further entries,
//                                              // replacing a generated one of the same name
//    "groups": {"<id>": ["<member>", ...]}}
// A capability file:
//   {"identifier": "...", "windows": [...], "webviews": [...], "local": true,
//    "permissions": ["<reference>" | {"identifier": "<reference>", "allow": [...], "deny": [...]}]}
#include "ResolveCapability.hxx"

#include <string>
#include <string_view>

namespace korvel::permissions {

// "set_size" -> "set-size", "loadNext" -> "load-next".
std::string kebabCase(std::string_view command);

// Throws std::invalid_argument (or a nlohmann::json exception for a wrong value kind) on a
// malformed file: a missing name, an identifier given twice, an entry that is also a group.
std::pair<std::string, shell::PermissionManifest> manifestFromJson(const shell::Json& json);
WindowCapability capabilityFromJson(const shell::Json& json);

}  // namespace korvel::permissions
