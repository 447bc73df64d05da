/*
 * Decides whether a path, URL or program lies within the scope lists of a call. Each check first
 * brings the request into a comparable form: canonicalForScope() resolves a path against the disk,
 * splitUrl() cuts a URL into parts, and a program is compared by name and kind. judge() then runs
 * matchers over the lists that scopeListsOf() gathers, and a denied entry outweighs allowed ones.
 * For paths, the grants kept in FsRuntimeScope under its mutex are consulted as well, but only
 * where the lists gave no answer.
 */
#include "shell/ScopeMatch.hxx"

#include <algorithm>
#include <cctype>
#include <deque>
#include <optional>

namespace korvel::shell {

namespace fs = std::filesystem;
using Json = nlohmann::json;

bool globMatches(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one back-tracking point per '*': linear in practice, no recursion.
  std::size_t p = 0, t = 0;
  // starP is the last '*' seen and starT the text position where its run currently ends. For
  // "*.log" against "a.b.log", the first '.' matches but 'b' is not 'l', so the run grows by one
  // character at a time until it covers "a.b" and the rest fits.
  std::size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      // Only the latest '*' needs retrying: whatever an earlier one could still absorb, this one
      // can absorb too.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here, so a pattern remainder other than stars means no match: "ab*" fits
  // "ab", "ab*c" does not.
  return p == pattern.size();
}

namespace {

// Denied and NotAllowed are kept apart because requireScopedPath() lets a run-time grant turn
// NotAllowed into Allowed, but not Denied.
enum class Verdict { Denied, Allowed, NotAllowed };

// Denied when a denied entry matches, else allowed when an allowed entry does.
template <class Denies, class Allows>
Verdict judge(const std::vector<const ScopeLists*>& lists, Denies denies, Allows allows) {
  // An allowed entry is only noted, not returned, since a later list may still hold a denied entry
  // that matches.
  bool allowed = false;
  for (auto* list : lists) {
    for (auto& entry : list->deny)
      if (denies(entry)) return Verdict::Denied;
    for (auto& entry : list->allow) allowed = allowed || allows(entry);
  }
  return allowed ? Verdict::Allowed : Verdict::NotAllowed;
}

}  // namespace

// ---- paths ---------------------------------------------------------------------------------

fs::path canonicalForScope(const fs::path& path) {
  if (!path.is_absolute()) throw ForbiddenPath(path.string());
  const fs::path relative = path.relative_path();
  // Components still to be walked, in order. The target of a link is put in at the front, so it is
  // resolved before what followed the link.
  std::deque<fs::path> pending(relative.begin(), relative.end());
  fs::path result = path.root_path();
  int links = 0;
  while (!pending.empty()) {
    fs::path part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root, parent_path() gives the root again, so surplus ".." segments stay at "/".
      result = result.parent_path();  // result is canonical here, so its parent is the real one
      continue;
    }
    fs::path next = result / part;
    std::error_code ec;
    auto status = fs::symlink_status(next, ec);
    if (ec || !fs::exists(status)) {
      // Nothing below a missing component exists, so the rest has no links to follow; a ".."
      // there has no real meaning and would make the lexical and the system's reading differ.
      result = std::move(next);
      for (auto& rest : pending) {
        if (rest == "..") throw ForbiddenPath(path.string());
        // Empty components come from a trailing separator; skipping them keeps the result equal,
        // component by component, to the same path written without it.
        if (!rest.empty() && rest != ".") result /= rest;
      }
      return result;
    }
    if (fs::is_symlink(status)) {
      // The count runs over the whole walk, not per component, and is what ends a loop of links.
      if (++links > 40) throw ForbiddenPath(path.string());
      fs::path target = fs::read_symlink(next, ec);
      if (ec) throw ForbiddenPath(path.string());
      // A relative target continues from `result`, which is still the folder holding the link.
      // With /data/music linking to ../store, /data/music/a leaves "..", "store", "a" pending at
      // /data and ends as /store/a.
      if (target.is_absolute()) result = target.root_path();
      const fs::path targetRelative = target.relative_path();
      std::vector<fs::path> parts(targetRelative.begin(), targetRelative.end());
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    result = std::move(next);
  }
  return result;
}

namespace {

// A path without a trailing separator and without "." or ".." segments that can be resolved
// lexically.
fs::path normalised(const fs::path& path) {
  fs::path out = path.lexically_normal();
  // lexically_normal() keeps a trailing separator as an empty file name: "/a/b/" becomes "/a/b"
  // here, while the root stays as it is.
  if (!out.empty() && !out.has_filename() && out != out.root_path()) out = out.parent_path();
  return out;
}

// Whether `path` lies strictly below `base`, compared component by component.
bool isBelow(const fs::path& path, const fs::path& base) {
  // The base must be used up while the path still has components. "/music/a" is below "/music";
  // "/music" itself is not, and "/music2" already differs in its second component.
  auto [b, p] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
  return b == base.end() && p != path.end();
}

// A path entry names either one path or, with "/**", everything strictly below a folder.
struct PathPattern {
  fs::path base;
  bool below = false;
};

// Turns an entry into a resolved pattern, or nothing when it cannot be read as a path entry. It is
// resolved again at each check, so a link changed in between is seen.
std::optional<PathPattern> pathPattern(const Json& entry, const fs::path& appLocalData) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find("path");
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  std::string text = it->get<std::string>();
  PathPattern pattern;
  if (text.size() >= 3 && text.compare(text.size() - 3, 3, "/**") == 0) {
    pattern.below = true;
    text.resize(text.size() - 3);
  }
  static constexpr std::string_view kVariable = "$APPLOCALDATA";
  if (text.rfind(kVariable, 0) == 0) {
    std::string rest = text.substr(kVariable.size());
    // The variable must be a whole component: "$APPLOCALDATA2/x" leaves "2/x" and matches nothing.
    // With no data folder known, such entries have nothing to stand for.
    if ((!rest.empty() && rest.front() != '/') || appLocalData.empty()) return std::nullopt;
    text = appLocalData.string() + rest;
  } else if (!text.empty() && text.front() == '$') {
    return std::nullopt;  // a variable Korvel does not know
  }
  fs::path base(text.empty() ? "/" : text);
  if (!base.is_absolute()) return std::nullopt;
  try {
    pattern.base = canonicalForScope(base);
  } catch (const ForbiddenPath&) {
    return std::nullopt;
  }
  return pattern;
}

bool pathEntryMatches(const Json& entry, const fs::path& canonical, const fs::path& appLocalData) {
  auto pattern = pathPattern(entry, appLocalData);
  return pattern && (pattern->below ? isBelow(canonical, pattern->base) : canonical == pattern->base);
}

}  // namespace

void FsRuntimeScope::allow(const fs::path& path, bool recursive) {
  const std::string& text = path.native();
  if (text.empty()) throw std::invalid_argument("invalid glob pattern: the path is empty");
  if (text.find('\0') != std::string::npos)
    throw std::invalid_argument("invalid glob pattern: the path holds a NUL character");
  // Both forms are needed: the canonical one is what covers() will be asked about, and the
  // normalised one serves when links or folders on the way change later.
  std::vector<fs::path> forms{normalised(path)};
  if (path.is_absolute()) {
    try {
      forms.push_back(canonicalForScope(path));
    } catch (const ForbiddenPath&) {
      // No canonical form now: the normalised form alone is recorded.
    }
  }
  // Taken after the lookups above, so a slow file system does not hold up checks in other threads.
  std::unique_lock lock(mutex_);
  for (auto& form : forms) {
    // For a path without links both forms are equal, and the second is dropped here. The same base
    // with the other `recursive` value is a grant of its own.
    bool known = std::any_of(grants_.begin(), grants_.end(),
                             [&](const Grant& g) { return g.base == form && g.recursive == recursive; });
    if (!known) grants_.push_back({form, recursive});
  }
}

bool FsRuntimeScope::covers(const fs::path& canonical) const {
  // A shared lock lets checks run side by side; only allow() excludes them.
  std::shared_lock lock(mutex_);
  return std::any_of(grants_.begin(), grants_.end(), [&](const Grant& g) {
    return canonical == g.base || (g.recursive && isBelow(canonical, g.base));
  });
}

// The result borrows its pointers, so the lists must outlive it. Null pointers are left out
// because judge() dereferences what it gets.
std::vector<const ScopeLists*> scopeListsOf(const CallScopes& scopes) {
  std::vector<const ScopeLists*> lists;
  for (auto* l : scopes.command)
    if (l) lists.push_back(l);
  if (scopes.global) lists.push_back(scopes.global);
  return lists;
}

fs::path requireScopedPath(const fs::path& requested, const std::vector<const ScopeLists*>& lists,
                           const fs::path& appLocalData, const FsRuntimeScope* runtime) {
  const fs::path resolved = canonicalForScope(requested);
  auto matches = [&](const Json& entry) { return pathEntryMatches(entry, resolved, appLocalData); };
  Verdict verdict = judge(lists, matches, matches);
  // The run-time scope is asked only when no entry decided, so a grant cannot override a denied
  // entry.
  if (verdict == Verdict::NotAllowed && runtime && runtime->covers(resolved)) verdict = Verdict::Allowed;
  if (verdict != Verdict::Allowed) throw ForbiddenPath(requested.string());
  return resolved;
}

// ---- URLs ----------------------------------------------------------------------------------

namespace {

struct UrlParts {
  std::string scheme;
  bool hierarchical = false;
  std::string host;
  // True only when a port was written out. A default port filled in by splitUrl() leaves it false.
  bool hasPort = false;
  std::string port;
  std::string rest;  // opaque: everything after "scheme:"; hierarchical: path, query, fragment
};

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower() is undefined for negative values other than EOF, hence the unsigned char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Splits a URL (or, with `pattern`, a URL pattern whose parts may hold '*').
std::optional<UrlParts> splitUrl(std::string_view url, bool pattern) {
  // As unsigned char, bytes from 0x80 up are not mistaken for values below 0x20.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, colon));
  for (std::size_t i = 0; i < parts.scheme.size(); ++i) {
    char c = parts.scheme[i];
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) ||
              (pattern && c == '*');
    if (!ok) return std::nullopt;
  }
  std::string_view after = url.substr(colon + 1);
  // Without "//" there is no host to separate: "mailto:a@b" keeps "a@b" whole as its rest.
  if (after.rfind("//", 0) != 0) {
    parts.rest = std::string(after);
    return parts;
  }
  parts.hierarchical = true;
  // The search starts behind the two slashes. In "//host:81/x" it stops at 9, so the authority is
  // the 7 characters "host:81" and the rest is "/x".
  auto end = after.find_first_of("/?#", 2);
  std::string_view authority = after.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
  if (end != std::string_view::npos) parts.rest = std::string(after.substr(end));
  // User information ends at the last '@', so it cannot pass for the host: "a@b@host" yields
  // "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority, port;
  bool hasPort = false;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets stay part of the host, and the colons inside are not taken for a port
    // separator: "[::1]:8080" gives "[::1]" and "8080".
    host = authority.substr(0, close + 1);
    std::string_view tail = authority.substr(close + 1);
    if (!tail.empty()) {
      if (tail.front() != ':') return std::nullopt;
      hasPort = true;
      port = tail.substr(1);
    }
  } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    hasPort = true;
    port = authority.substr(c + 1);
  }
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(pattern && c == '*')) return std::nullopt;
  // A '%' may only introduce the zone of an IPv6 literal; in a host name it would be an encoding
  // that another parser could read differently.
  if (host.find('%') != std::string_view::npos && host.front() != '[') return std::nullopt;
  parts.host = lower(host);
  // A fully qualified "example.org." names the same host as "example.org", so both must match the
  // same entries.
  if (!pattern && parts.host.size() > 1 && parts.host.back() == '.') parts.host.pop_back();
  parts.hasPort = hasPort && !port.empty();
  parts.port = std::string(port);
  // A pattern gets no default, because a port it leaves out stands for any port.
  if (!pattern && !parts.hasPort) {
    if (parts.scheme == "http")
      parts.port = "80";
    else if (parts.scheme == "https")
      parts.port = "443";
  }
  return parts;
}

bool urlEntryMatches(const Json& entry, const UrlParts& url) {
  if (!entry.is_object()) return false;
  auto it = entry.find("url");
  if (it == entry.end() || !it->is_string()) return false;
  auto pattern = splitUrl(it->get<std::string>(), true);
  if (!pattern || pattern->hierarchical != url.hierarchical) return false;
  if (!globMatches(pattern->scheme, url.scheme)) return false;
  if (!pattern->hierarchical) return globMatches(pattern->rest, url.rest);
  if (!globMatches(pattern->host, url.host)) return false;
  if (pattern->hasPort && !globMatches(pattern->port, url.port)) return false;
  // An empty glob would match only an empty text, so a pattern without a path has to be let
  // through separately.
  return pattern->rest.empty() || globMatches(pattern->rest, url.rest);
}

}  // namespace

bool urlInScope(std::string_view url, const std::vector<const ScopeLists*>& lists) {
  auto parts = splitUrl(url, false);
  // The URL is split once, before any entry is looked at; one that cannot be split is refused
  // whatever the lists hold.
  if (!parts) return false;
  auto matches = [&](const Json& entry) { return urlEntryMatches(entry, *parts); };
  return judge(lists, matches, matches) == Verdict::Allowed;
}

// ---- programs ------------------------------------------------------------------------------

namespace {

bool namesProgram(const Json& entry, std::string_view name, bool sidecar) {
  if (!entry.is_object()) return false;
  auto n = entry.find("name");
  if (n == entry.end() || !n->is_string() || n->get<std::string>() != name) return false;
  auto s = entry.find("sidecar");
  // A "sidecar" that is absent or not a boolean counts as false, so the entry then names an
  // ordinary program.
  bool entrySidecar = s != entry.end() && s->is_boolean() && s->get<bool>();
  return entrySidecar == sidecar;
}

// Judges only the arguments; programInScope() has already checked through namesProgram() that the
// entry is an object, which find() relies on here.
bool argsAdmitted(const Json& entry, const std::vector<std::string>& args) {
  auto a = entry.find("args");
  if (a == entry.end()) return args.empty();
  if (!a->is_boolean()) return false;
  return a->get<bool>() || args.empty();
}

}  // namespace

bool programInScope(std::string_view name, bool sidecar, const std::vector<std::string>& args,
                    const std::vector<const ScopeLists*>& lists) {
  // Denying looks at the name and kind alone, while allowing also looks at the arguments. A denied
  // entry with "args" false therefore blocks the program even when it is started with arguments.
  auto names = [&](const Json& entry) { return namesProgram(entry, name, sidecar); };
  auto admits = [&](const Json& entry) { return names(entry) && argsAdmitted(entry, args); };
  return judge(lists, names, admits) == Verdict::Allowed;
}

}  // namespace korvel::shell
