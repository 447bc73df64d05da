#pragma once
// Matchers that the shell's plugins apply to the scopes of an admitted call (shell/Scope.hxx):
// file-system and opener paths, URLs, and sidecar programs. A scope entry is a JSON map; an
// entry without the key a matcher reads (or with a value of another kind) never matches.
//
// Paths: an entry {"path": P} where P is a folder or file path, optionally beginning with the
// variable "$APPLOCALDATA" (the local data folder) and optionally ending in "/**" (everything
// below that folder at any depth, not the folder itself). Other characters, '*' included, are
// literal. Both the requested path and the entry's folder are matched in canonical form
// (canonicalForScope), so ".." segments and symbolic links cannot lead out of a scope, and a
// folder never covers a neighbour that merely shares its name as a prefix (/music vs /music2).
//
// URLs: an entry {"url": U}. U is either "<scheme>:<rest>" (opaque, e.g. "mailto:*") or
// "<scheme>://<host>[:<port>][<path>]" (e.g. "*://*:*", "https://*"). Each part is a glob where
// '*' matches any run of characters; scheme and host are compared in lower case; a part that U
// leaves out matches anything (no port: any port; no path: any path, query and fragment). A URL
// without an explicit port has its scheme's default port (http 80, https 443), else an empty one.
// A URL that cannot be split cleanly (blanks, backslashes, control characters, '%' in a host
// name) matches no entry, so it is refused.
//
// Programs: an entry {"name": N, "sidecar": bool, "args": true|false}: the program N, started as
// a sidecar when "sidecar" is true, with any arguments ("args" true) or none ("args" false or
// absent). Any other "args" form matches nothing.
//
// Everything here is thread-safe. Path checks block on file-system lookups (lstat, readlink).
#include "shell/Scope.hxx"

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::shell {

// The file-system error for a path outside the scope. what() is exactly
// "forbidden path: <path>", with the path as the caller requested it.
class ForbiddenPath : public std::runtime_error {
 public:
  explicit ForbiddenPath(const std::string& requested) : std::runtime_error("forbidden path: " + requested) {}
};

// '*' matches any run of characters (also none); every other character matches itself.
bool globMatches(std::string_view pattern, std::string_view text);

// The canonical form of an absolute path, also for a path that does not exist yet: symbolic
// links are followed and ".." resolved component by component as the system does, up to the
// first component that does not exist; the rest is appended as it is. Throws ForbiddenPath for a
// relative path, for ".." after a missing component (no canonical form exists) and for a loop of
// symbolic links.
std::filesystem::path canonicalForScope(const std::filesystem::path& path);

// The folders and files that allow_folder opened for the life of the process. Thread-safe: a
// grant is in force for every check that starts after allow() returns.
class FsRuntimeScope {
 public:
  // Allows `path` (recursive: also everything below it at any depth). Records the path in
  // normalised form and, when it can be resolved now, in canonical form, so a folder that is
  // created later becomes reachable. Granting twice is harmless. Throws std::invalid_argument
  // with a text beginning "invalid glob pattern: " for an empty path or one holding a NUL.
  // Blocks on file-system lookups.
  void allow(const std::filesystem::path& path, bool recursive);

  // Whether a grant covers `canonical` (a result of canonicalForScope).
  bool covers(const std::filesystem::path& canonical) const;

 private:
  struct Grant {
    std::filesystem::path base;
    bool recursive;
  };
  mutable std::shared_mutex mutex_;
  std::vector<Grant> grants_;
};

// Every scope list of a call: the command scopes of the matched grants, then the global scope.
std::vector<const ScopeLists*> scopeListsOf(const CallScopes& scopes);

// The file-system check: resolves `requested` (absolute) and admits it when an allowed "path"
// entry of `lists` or the run-time scope (when given) covers it and no denied entry does.
// Answers the canonical path, which the caller should operate on. Throws ForbiddenPath
// otherwise. Blocks on file-system lookups.
std::filesystem::path requireScopedPath(const std::filesystem::path& requested,
                                        const std::vector<const ScopeLists*>& lists,
                                        const std::filesystem::path& appLocalData,
                                        const FsRuntimeScope* runtime = nullptr);

// Whether an allowed "url" entry of `lists` matches `url` and no denied entry does.
bool urlInScope(std::string_view url, const std::vector<const ScopeLists*>& lists);

// Whether an allowed program entry of `lists` admits starting `name` (as a sidecar or not) with
// `args`, and no denied entry names the same program.
bool programInScope(std::string_view name, bool sidecar, const std::vector<std::string>& args,
                    const std::vector<const ScopeLists*>& lists);

}  // namespace korvel::shell
