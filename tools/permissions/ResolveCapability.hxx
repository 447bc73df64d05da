#pragma once
// Resolution of a window capability into the grant table, done when Korvel is built: references
// are expanded through groups in order, each reached entry gets the reference's scope lists
// followed by its own, command-less entries feed their manifest's global scope, and every other
// entry with a scope gets a new command scope number.
#include "shell/Permissions.hxx"

#include <optional>
#include <string>
#include <vector>

namespace korvel::permissions {

// A reference from a capability: "<manifest>:<identifier>" ("core:window:default",
// "fs:allow-mkdir"), or a bare identifier of Korvel's own manifest; it may carry scope lists.
struct PermissionReference {
  std::string identifier;
  std::optional<std::vector<shell::Json>> allow;
  std::optional<std::vector<shell::Json>> deny;
};

struct WindowCapability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;
  std::vector<PermissionReference> permissions;
};

// The platform whose entries apply (entries with a platform list that lacks it are skipped).
inline constexpr const char* kTargetPlatform = "linux";

// Splits a reference into manifest name and identifier; a bare identifier belongs to the own
// manifest.
std::pair<std::string, std::string> splitReference(const std::string& reference);

// Throws std::invalid_argument naming the reference for an unknown manifest or permission, a
// reference to a missing default group, or a group that contains itself.
shell::ResolvedGrants resolveCapability(const shell::ManifestMap& manifests, const WindowCapability& capability);

}  // namespace korvel::permissions
