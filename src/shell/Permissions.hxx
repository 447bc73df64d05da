#pragma once
// Korvel's command permission set: the permission manifests (what can be granted) and the grants
// resolved from the capability of the window "main" (what is granted), as a table from command
// key to grants and scopes. The table is resolved when Korvel is built (tools/permissions) and
// embedded; at run time it is only read, from any thread.
//
// Command keys: an own command by its name ("scan_filesystem"); a plugin command as
// "plugin:<plugin>|<command>" ("plugin:fs|read_file"), where a core manifest "core:<name>" gives
// the plugin name "<name>" ("plugin:window|hide").
#include "shell/CommandArgs.hxx"
#include "shell/Scope.hxx"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel::shell {

// The name of the manifest that holds Korvel's own commands.
inline constexpr const char* kAppManifest = "__app-acl__";

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allow;  // command names (own manifest: command keys)
  std::vector<std::string> deny;
  std::optional<std::vector<Json>> allowedScope;
  std::optional<std::vector<Json>> deniedScope;
  std::optional<std::vector<std::string>> platforms;
};

// Members are identifiers of the same manifest, or full references ("core:path:default").
struct PermissionGroup {
  std::string identifier;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionGroup> defaultGroup;
  std::map<std::string, PermissionEntry> entries;
  std::map<std::string, PermissionGroup> groups;
};

enum class GrantContext { Local, Remote };

struct CommandGrant {
  GrantContext context = GrantContext::Local;
  std::vector<std::string> windows;    // glob patterns matched against the window label
  std::vector<std::string> webviews;   // glob patterns matched against the webview label
  std::optional<std::uint64_t> scope;  // number of the command scope of this grant
};

struct ResolvedGrants {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, ScopeLists> commandScopes;
  std::map<std::string, ScopeLists> globalScopes;  // by manifest name
};

using ManifestMap = std::map<std::string, PermissionManifest>;

// The command key of `command` as named in the manifest `manifest`.
std::string commandKey(const std::string& manifest, const std::string& command);

// The set and its check. The CallScopes that admit() answers point into the set, so the set must
// outlive every call it admitted; the built-in set lives for the whole process.
class CommandPermissionSet {
 public:
  CommandPermissionSet(ManifestMap manifests, ResolvedGrants grants);
  CommandPermissionSet(const CommandPermissionSet&) = delete;
  CommandPermissionSet& operator=(const CommandPermissionSet&) = delete;
  CommandPermissionSet(CommandPermissionSet&&) = default;

  // Admits a call of `key` from the window labelled `window` (the caller has already established
  // that the page is one of Korvel's own pages, i.e. the local context). The key is compared
  // byte for byte. Answers the command scopes of every matching grant that carries one and the
  // plugin's global scope, or nothing when no local grant matches or a denial does. Never blocks,
  // never throws (beyond allocation).
  std::optional<CallScopes> admit(const std::string& window, const std::string& key) const;

  const ManifestMap& manifests() const noexcept { return manifests_; }
  const ResolvedGrants& grants() const noexcept { return grants_; }

  // The JSON form the build embeds. fromJson throws nlohmann::json::exception on a malformed text.
  Json toJson() const;
  static CommandPermissionSet fromJson(const Json& json);

 private:
  const ScopeLists* globalScopeFor(const std::string& key) const;

  ManifestMap manifests_;
  ResolvedGrants grants_;
};

// The set resolved from config/permissions when Korvel was built (defined in the generated
// source of the korvel_permissions library). Parsed once on first use; thread-safe.
const CommandPermissionSet& builtInPermissionSet();

}  // namespace korvel::shell
