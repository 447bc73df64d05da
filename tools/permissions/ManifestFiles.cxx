/*
 * Turns the parsed JSON of manifest and capability files into the structures that
 * resolveCapability works on. A manifest's entries are built before its groups and its default
 * group, because the later steps check their names against the finished entry map. Optional
 * members go through two small helpers that treat an absent key and an explicit null alike, while
 * required ones are read with at() and throw when missing.
 */
#include "ManifestFiles.hxx"

#include <cctype>
#include <stdexcept>

namespace korvel::permissions {

using shell::Json;

// Each capital starts a new word, so a run of capitals is split letter by letter: "getURL" becomes
// "get-u-r-l".
std::string kebabCase(std::string_view command) {
  std::string out;
  for (char c : command) {
    if (c == '_') {
      out += '-';
    } else if (std::isupper(static_cast<unsigned char>(c))) {
      // The check on the last character keeps "Set_Size" at "set-size" rather than "set--size",
      // and a leading capital gets no hyphen.
      if (!out.empty() && out.back() != '-') out += '-';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

template <class T>
std::optional<T> optionalMember(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

std::vector<std::string> strings(const Json& json, const char* key) {
  return optionalMember<std::vector<std::string>>(json, key).value_or(std::vector<std::string>{});
}

}  // namespace

std::pair<std::string, shell::PermissionManifest> manifestFromJson(const Json& json) {
  const std::string name = json.at("manifest").get<std::string>();
  if (name.empty()) throw std::invalid_argument("a permission manifest without a name");
  shell::PermissionManifest manifest;
  auto add = [&](shell::PermissionEntry entry) {
    // The identifier is copied first because the entry is moved into the map, yet the error
    // message still needs the name.
    std::string id = entry.identifier;
    if (!manifest.entries.emplace(id, std::move(entry)).second)
      throw std::invalid_argument("permission " + name + ":" + id + " is defined twice");
  };
  // Two spellings that reduce to the same kebab form collide here: "set_size" and "setSize" both
  // give "allow-set-size", and the second one throws.
  for (const std::string& command : strings(json, "commands")) {
    add({"allow-" + kebabCase(command), {command}, {}, std::nullopt, std::nullopt, std::nullopt});
    add({"deny-" + kebabCase(command), {}, {command}, std::nullopt, std::nullopt, std::nullopt});
  }
  // A further entry may replace a generated one of the same name (fs: "allow-write-file" also
  // allows "open" and "write").
  if (auto entries = json.find("entries"); entries != json.end())
    for (auto& [id, e] : entries->items()) {
      // Erasing first lets add() succeed. The generated entry is dropped whole, not merged, so the
      // replacement must list again any command it wants to keep.
      manifest.entries.erase(id);
      add({id, strings(e, "allow"), strings(e, "deny"), optionalMember<std::vector<Json>>(e, "allowedScope"),
           optionalMember<std::vector<Json>>(e, "deniedScope"),
           optionalMember<std::vector<std::string>>(e, "platforms")});
    }
  if (auto groups = json.find("groups"); groups != json.end())
    for (auto& [id, members] : groups->items()) {
      // Entries and groups share one namespace: expand() looks in the entries first, so a group
      // with an entry's name could not be reached.
      if (id == "default" || manifest.entries.count(id))
        throw std::invalid_argument("permission " + name + ":" + id + " is defined twice");
      manifest.groups.emplace(id, shell::PermissionGroup{id, members.get<std::vector<std::string>>()});
    }
  if (auto members = optionalMember<std::vector<std::string>>(json, "default")) {
    if (manifest.entries.count("default"))
      throw std::invalid_argument("permission " + name + ":default is defined twice");
    manifest.defaultGroup = shell::PermissionGroup{"default", *members};
  }
  return {name, std::move(manifest)};
}

WindowCapability capabilityFromJson(const Json& json) {
  WindowCapability capability;
  capability.identifier = json.at("identifier").get<std::string>();
  capability.windows = strings(json, "windows");
  capability.webviews = strings(json, "webviews");
  capability.local = json.value("local", true);
  for (const Json& item : json.at("permissions")) {
    if (item.is_string()) {
      capability.permissions.push_back({item.get<std::string>(), std::nullopt, std::nullopt});
    } else {
      // Scope lists stay optional because resolveCapability distinguishes an absent list from an
      // empty one.
      capability.permissions.push_back({item.at("identifier").get<std::string>(),
                                        optionalMember<std::vector<Json>>(item, "allow"),
                                        optionalMember<std::vector<Json>>(item, "deny")});
    }
  }
  return capability;
}

}  // namespace korvel::permissions
