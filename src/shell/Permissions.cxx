/*
 * Checks a call from a window against the resolved grants, and converts the whole set to and from
 * JSON. A command key, in the form commandKey() builds, is looked up among the denials first and
 * then among the allowed grants; the scopes handed back are pointers into the set's own maps.
 * toJson() and fromJson() must keep the same field names and the same use of null, since one reads
 * what the other writes.
 */
#include "shell/Permissions.hxx"

#include "shell/ScopeMatch.hxx"

#include <algorithm>

namespace korvel::shell {

std::string commandKey(const std::string& manifest, const std::string& command) {
  if (manifest == kAppManifest) return command;
  // "core:window" with "hide" gives "plugin:window|hide". The key no longer shows the "core:"
  // prefix, so globalScopeFor() has to try the name with it as well.
  std::string plugin = manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
  return "plugin:" + plugin + "|" + command;
}

CommandPermissionSet::CommandPermissionSet(ManifestMap manifests, ResolvedGrants grants)
    : manifests_(std::move(manifests)), grants_(std::move(grants)) {}

namespace {

// The shell's single web view of a window carries the window's label, so webview patterns are
// matched against the same label.
bool grantMatches(const CommandGrant& grant, const std::string& label) {
  // A remote grant never matches, in the denied table as in the allowed one.
  if (grant.context != GrantContext::Local) return false;
  auto matches = [&](const std::string& pattern) { return globMatches(pattern, label); };
  // One matching pattern in either list is enough; two empty lists match nothing.
  return std::any_of(grant.windows.begin(), grant.windows.end(), matches) ||
         std::any_of(grant.webviews.begin(), grant.webviews.end(), matches);
}

}  // namespace

std::optional<CallScopes> CommandPermissionSet::admit(const std::string& window, const std::string& key) const {
  // Denials come first: one that matches ends the check, however many allowed grants match too.
  if (auto denied = grants_.denied.find(key); denied != grants_.denied.end())
    for (auto& grant : denied->second)
      if (grantMatches(grant, window)) return std::nullopt;
  auto allowed = grants_.allowed.find(key);
  if (allowed == grants_.allowed.end()) return std::nullopt;
  CallScopes scopes;
  // Kept apart from the scopes, because a matching grant without a scope admits the call and
  // leaves the command list empty.
  bool admitted = false;
  // No early exit after the first match, since each further matching grant may add a scope of its
  // own.
  for (auto& grant : allowed->second) {
    if (!grantMatches(grant, window)) continue;
    admitted = true;
    if (grant.scope)
      if (auto s = grants_.commandScopes.find(*grant.scope); s != grants_.commandScopes.end())
        scopes.command.push_back(&s->second);
  }
  if (!admitted) return std::nullopt;
  scopes.global = globalScopeFor(key);
  return scopes;
}

const ScopeLists* CommandPermissionSet::globalScopeFor(const std::string& key) const {
  std::string manifest = kAppManifest;
  if (key.rfind("plugin:", 0) == 0) {
    auto bar = key.find('|');
    // In "plugin:fs|read_file" the bar is at index 9, so 9 - 7 = 2 characters are taken: "fs".
    manifest = key.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
  }
  // The plain name wins over the "core:" one if both have a global scope.
  for (const std::string& name : {manifest, "core:" + manifest})
    if (auto it = grants_.globalScopes.find(name); it != grants_.globalScopes.end()) return &it->second;
  return nullptr;
}

// ---- JSON form -----------------------------------------------------------------------------

namespace {

Json scopeListsJson(const ScopeLists& lists) { return {{"allow", lists.allow}, {"deny", lists.deny}}; }

ScopeLists scopeListsFrom(const Json& json) {
  return {json.at("allow").get<std::vector<Json>>(), json.at("deny").get<std::vector<Json>>()};
}

Json grantsJson(const std::map<std::string, std::vector<CommandGrant>>& grants) {
  Json out = Json::object();
  for (auto& [key, list] : grants) {
    Json items = Json::array();
    for (auto& g : list)
      items.push_back({{"context", g.context == GrantContext::Local ? "local" : "remote"},
                       {"windows", g.windows},
                       {"webviews", g.webviews},
                       {"scope", g.scope ? Json(*g.scope) : Json(nullptr)}});
    out[key] = std::move(items);
  }
  return out;
}

std::map<std::string, std::vector<CommandGrant>> grantsFrom(const Json& json) {
  std::map<std::string, std::vector<CommandGrant>> out;
  for (auto& [key, items] : json.items()) {
    // Creates the key even for an empty list; admit() then finds no matching grant there.
    auto& list = out[key];
    for (auto& item : items) {
      CommandGrant g;
      // Any text but "local" reads as Remote, which grantMatches() turns away.
      g.context = item.at("context").get<std::string>() == "local" ? GrantContext::Local : GrantContext::Remote;
      g.windows = item.at("windows").get<std::vector<std::string>>();
      g.webviews = item.at("webviews").get<std::vector<std::string>>();
      if (!item.at("scope").is_null()) g.scope = item.at("scope").get<std::uint64_t>();
      list.push_back(std::move(g));
    }
  }
  return out;
}

// Null stands for an absent value, so an absent list stays distinct from an empty one, which is
// written as [].
template <class T>
Json optionalJson(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

template <class T>
std::optional<T> optionalFrom(const Json& json, const char* key) {
  auto it = json.find(key);
  // A missing key and a null both mean absent.
  if (it == json.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

}  // namespace

Json CommandPermissionSet::toJson() const {
  // Started as an object so that an empty set is written as {} and not as null.
  Json manifests = Json::object();
  for (auto& [name, m] : manifests_) {
    Json entries = Json::object();
    for (auto& [id, e] : m.entries)
      entries[id] = {{"allow", e.allow},
                     {"deny", e.deny},
                     {"allowedScope", optionalJson(e.allowedScope)},
                     {"deniedScope", optionalJson(e.deniedScope)},
                     {"platforms", optionalJson(e.platforms)}};
    Json groups = Json::object();
    for (auto& [id, g] : m.groups) groups[id] = g.permissions;
    // Only the default group's members are written; fromJson() puts the name "default" back.
    manifests[name] = {{"default", m.defaultGroup ? Json(m.defaultGroup->permissions) : Json(nullptr)},
                       {"entries", std::move(entries)},
                       {"groups", std::move(groups)}};
  }
  Json commandScopes = Json::object();
  // JSON keys are text, so scope number 12 is written as "12" and read back with std::stoull.
  for (auto& [number, lists] : grants_.commandScopes) commandScopes[std::to_string(number)] = scopeListsJson(lists);
  Json globalScopes = Json::object();
  for (auto& [name, lists] : grants_.globalScopes) globalScopes[name] = scopeListsJson(lists);
  return {{"manifests", std::move(manifests)},
          {"grants",
           {{"allowed", grantsJson(grants_.allowed)},
            {"denied", grantsJson(grants_.denied)},
            {"commandScopes", std::move(commandScopes)},
            {"globalScopes", std::move(globalScopes)}}}};
}

CommandPermissionSet CommandPermissionSet::fromJson(const Json& json) {
  ManifestMap manifests;
  for (auto& [name, m] : json.at("manifests").items()) {
    PermissionManifest manifest;
    if (!m.at("default").is_null())
      manifest.defaultGroup = PermissionGroup{"default", m.at("default").get<std::vector<std::string>>()};
    for (auto& [id, e] : m.at("entries").items()) {
      // The identifier is not written as a field of its own; it comes back from the key.
      PermissionEntry entry{id,
                            e.at("allow").get<std::vector<std::string>>(),
                            e.at("deny").get<std::vector<std::string>>(),
                            optionalFrom<std::vector<Json>>(e, "allowedScope"),
                            optionalFrom<std::vector<Json>>(e, "deniedScope"),
                            optionalFrom<std::vector<std::string>>(e, "platforms")};
      manifest.entries.emplace(id, std::move(entry));
    }
    for (auto& [id, g] : m.at("groups").items())
      manifest.groups.emplace(id, PermissionGroup{id, g.get<std::vector<std::string>>()});
    manifests.emplace(name, std::move(manifest));
  }
  const Json& g = json.at("grants");
  ResolvedGrants grants;
  grants.allowed = grantsFrom(g.at("allowed"));
  grants.denied = grantsFrom(g.at("denied"));
  for (auto& [number, lists] : g.at("commandScopes").items())
    grants.commandScopes.emplace(std::stoull(number), scopeListsFrom(lists));
  for (auto& [name, lists] : g.at("globalScopes").items()) grants.globalScopes.emplace(name, scopeListsFrom(lists));
  return CommandPermissionSet(std::move(manifests), std::move(grants));
}

}  // namespace korvel::shell
