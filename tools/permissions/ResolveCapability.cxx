/*
 * Flattens a capability's permission references into allowed and denied command grants plus their
 * scopes. For each reference, expand() walks the groups depth first and collects the entries it
 * reaches, and resolveCapability then turns those entries into grants in that order. Entries are
 * held by pointer into the caller's manifest map, which must therefore stay unchanged during the
 * call. A bad reference throws, so no partial result is returned.
 */
#include "ResolveCapability.hxx"

#include <algorithm>
#include <stdexcept>

namespace korvel::permissions {

using shell::CommandGrant;
using shell::ManifestMap;
using shell::PermissionEntry;
using shell::ResolvedGrants;
using shell::ScopeLists;

// Splits at the last colon because manifest names may contain colons themselves:
// "core:window:default" gives "core:window" and "default".
std::pair<std::string, std::string> splitReference(const std::string& reference) {
  auto colon = reference.rfind(':');
  if (colon == std::string::npos) return {shell::kAppManifest, reference};
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

namespace {

// The manifest is the one that holds the entry, which can differ from the one in the capability's
// reference when a group points into another manifest.
struct Reached {
  std::string manifest;
  const PermissionEntry* entry;
};

void expand(const ManifestMap& manifests, const std::string& manifestName, const std::string& id,
            std::vector<Reached>& reached, std::vector<std::string>& trail) {
  const std::string full = manifestName + ":" + id;
  auto m = manifests.find(manifestName);
  if (m == manifests.end()) throw std::invalid_argument("unknown permission manifest in " + full);
  const shell::PermissionManifest& manifest = m->second;
  const shell::PermissionGroup* group = nullptr;
  if (id == "default") {
    if (!manifest.defaultGroup) throw std::invalid_argument("no default group in manifest " + manifestName);
    group = &*manifest.defaultGroup;
  } else if (auto e = manifest.entries.find(id); e != manifest.entries.end()) {
    reached.push_back({manifestName, &e->second});
    return;
  } else if (auto g = manifest.groups.find(id); g != manifest.groups.end()) {
    group = &g->second;
  } else {
    throw std::invalid_argument("unknown permission " + full);
  }
  // The trail holds just the groups open on the current path, so reaching a group twice through
  // different parents is no error. With a -> [b, c], b -> [d] and c -> [d], the entries of d are
  // collected twice.
  if (std::find(trail.begin(), trail.end(), full) != trail.end())
    throw std::invalid_argument("permission group contains itself: " + full);
  trail.push_back(full);
  for (const std::string& member : group->permissions) {
    // A bare member belongs to the manifest of its group. Passing it to splitReference would look
    // it up in Korvel's own manifest instead.
    if (member.find(':') != std::string::npos) {
      auto [memberManifest, memberId] = splitReference(member);
      expand(manifests, memberManifest, memberId, reached, trail);
    } else {
      expand(manifests, manifestName, member, reached, trail);
    }
  }
  trail.pop_back();
}

// No platform list means the entry applies everywhere, while an empty list matches no platform.
bool appliesToTarget(const PermissionEntry& entry) {
  return !entry.platforms ||
         std::find(entry.platforms->begin(), entry.platforms->end(), kTargetPlatform) != entry.platforms->end();
}

// An empty list still counts as present, so "allow": [] on a reference is enough to give the entry
// a scope. The flag is only ever set, which lets several calls share it.
void append(std::vector<shell::Json>& to, const std::optional<std::vector<shell::Json>>& from, bool& present) {
  if (!from) return;
  present = true;
  to.insert(to.end(), from->begin(), from->end());
}

}  // namespace

ResolvedGrants resolveCapability(const ManifestMap& manifests, const WindowCapability& capability) {
  ResolvedGrants out;
  // Numbering restarts with each call and the first scope gets 1, so a number identifies a scope
  // only within the returned result.
  std::uint64_t lastScope = 0;
  for (const PermissionReference& reference : capability.permissions) {
    auto [manifestName, id] = splitReference(reference.identifier);
    std::vector<Reached> reached;
    std::vector<std::string> trail;
    expand(manifests, manifestName, id, reached, trail);
    for (const Reached& r : reached) {
      const PermissionEntry& entry = *r.entry;
      if (!appliesToTarget(entry)) continue;
      ScopeLists scope;
      bool hasScope = false;
      append(scope.allow, reference.allow, hasScope);
      append(scope.allow, entry.allowedScope, hasScope);
      append(scope.deny, reference.deny, hasScope);
      append(scope.deny, entry.deniedScope, hasScope);
      // An entry without commands has nothing to grant; its lists join the global scope of the
      // manifest that holds it, and without lists it leaves no trace.
      if (entry.allow.empty() && entry.deny.empty()) {
        if (hasScope) {
          ScopeLists& global = out.globalScopes[r.manifest];
          global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
          global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
        }
        continue;
      }
      CommandGrant grant;
      grant.context = capability.local ? shell::GrantContext::Local : shell::GrantContext::Remote;
      grant.windows = capability.windows;
      grant.webviews = capability.webviews;
      if (hasScope) {
        // Each entry gets its own number even when the lists come from a shared reference: a
        // scoped reference to a group of two command entries yields scopes 1 and 2, both starting
        // with the reference's lists.
        grant.scope = ++lastScope;
        out.commandScopes.emplace(*grant.scope, std::move(scope));
      }
      // The same grant, scope number included, is copied under each command of the entry. Grants
      // from other entries for that command are kept beside it, not overwritten.
      for (const std::string& command : entry.allow)
        out.allowed[shell::commandKey(r.manifest, command)].push_back(grant);
      for (const std::string& command : entry.deny) out.denied[shell::commandKey(r.manifest, command)].push_back(grant);
    }
  }
  return out;
}

}  // namespace korvel::permissions
