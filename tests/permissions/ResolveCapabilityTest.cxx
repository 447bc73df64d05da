// Resolution of a capability into grants, on a small set of manifests made here.
#include "ManifestFiles.hxx"

#include <gtest/gtest.h>

using namespace korvel::permissions;
using korvel::shell::CommandPermissionSet;
using korvel::shell::Json;
using korvel::shell::ManifestMap;

namespace {

ManifestMap fixtureManifests() {
  const Json files[] = {
      Json::parse(R"({"manifest": "__app-acl__",
                      "entries": {"allow-own": {"allow": ["own"]}, "allow-unused": {"allow": ["unused"]}}})"),
      Json::parse(R"({"manifest": "alpha", "commands": ["one", "two", "three", "four"],
                      "default": ["allow-one", "nested"],
                      "entries": {"globals": {"allowedScope": [{"path": "/g"}]},
                                  "other-os": {"allow": ["two"], "platforms": ["windows"]},
                                  "allow-four": {"allow": ["four", "one"]}},
                      "groups": {"nested": ["allow-two", "core:beta:default"], "loop": ["allow-one", "loop"]}})"),
      Json::parse(R"({"manifest": "core:beta", "commands": ["x", "loadNext"], "default": ["allow-x"]})"),
  };
  ManifestMap manifests;
  for (const Json& file : files) manifests.insert(manifestFromJson(file));
  return manifests;
}

WindowCapability capabilityWith(const char* permissions) {
  return capabilityFromJson(Json::parse(std::string(R"({"identifier": "test", "windows": ["main"], "local": true,
                                                        "permissions": )") +
                                        permissions + "}"));
}

}  // namespace

TEST(ResolveCapability, ExpandsReferencesInOrderWithTheirScopes) {
  auto grants = resolveCapability(fixtureManifests(), capabilityWith(R"([
      "allow-own",
      {"identifier": "alpha:default", "allow": [{"url": "a"}]},
      "alpha:allow-one",
      {"identifier": "alpha:allow-three", "deny": [{"url": "d"}]},
      {"identifier": "alpha:globals", "allow": [{"path": "/r"}]},
      "alpha:other-os",
      "core:beta:deny-x"
  ])"));

  // Keys: own name as is, plugin names without "core:".
  std::vector<std::string> keys;
  for (auto& [key, list] : grants.allowed) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"own", "plugin:alpha|one", "plugin:alpha|three", "plugin:alpha|two",
                                            "plugin:beta|x"}));
  EXPECT_FALSE(grants.allowed.at("own").at(0).scope);

  // The group reference's scope reaches every member, across manifests, numbered in order.
  auto scopeOf = [&](const char* key, std::size_t i) { return grants.allowed.at(key).at(i).scope; };
  EXPECT_EQ(scopeOf("plugin:alpha|one", 0), 1u);
  EXPECT_EQ(scopeOf("plugin:alpha|two", 0), 2u);
  EXPECT_EQ(scopeOf("plugin:beta|x", 0), 3u);
  // A second reference to a command adds a second grant; without scope lists it has no scope.
  ASSERT_EQ(grants.allowed.at("plugin:alpha|one").size(), 2u);
  EXPECT_FALSE(scopeOf("plugin:alpha|one", 1));
  EXPECT_EQ(scopeOf("plugin:alpha|three", 0), 4u);
  ASSERT_EQ(grants.commandScopes.size(), 4u);
  EXPECT_EQ(grants.commandScopes.at(1).allow, (std::vector<Json>{Json{{"url", "a"}}}));
  EXPECT_TRUE(grants.commandScopes.at(4).allow.empty());
  EXPECT_EQ(grants.commandScopes.at(4).deny, (std::vector<Json>{Json{{"url", "d"}}}));

  // A command-less entry feeds the global scope: the reference's list first, then the entry's.
  ASSERT_EQ(grants.globalScopes.size(), 1u);
  EXPECT_EQ(grants.globalScopes.at("alpha").allow, (std::vector<Json>{Json{{"path", "/r"}}, Json{{"path", "/g"}}}));

  // An entry for another platform adds nothing (alpha|two has only its group grant).
  EXPECT_EQ(grants.allowed.at("plugin:alpha|two").size(), 1u);

  // The denial lands in the denied table and overrides the grant.
  ASSERT_EQ(grants.denied.size(), 1u);
  EXPECT_EQ(grants.denied.at("plugin:beta|x").size(), 1u);
  CommandPermissionSet set(fixtureManifests(), grants);
  EXPECT_FALSE(set.admit("main", "plugin:beta|x"));
  auto one = set.admit("main", "plugin:alpha|one");
  ASSERT_TRUE(one);
  ASSERT_EQ(one->command.size(), 1u);
  EXPECT_EQ(one->command[0]->allow, (std::vector<Json>{Json{{"url", "a"}}}));
  ASSERT_NE(one->global, nullptr);
  EXPECT_EQ(one->global->allow.size(), 2u);
  EXPECT_FALSE(set.admit("other", "plugin:alpha|one"));

  // What the build embeds reads back to the same set.
  const Json json = set.toJson();
  EXPECT_EQ(CommandPermissionSet::fromJson(json).toJson(), json);
}

TEST(ResolveCapability, RefusesBrokenReferences) {
  const char* broken[] = {
      R"(["gamma:default"])",        // no such manifest
      R"(["alpha:allow-five"])",     // no such permission
      R"(["__app-acl__:default"])",  // the own manifest has no default group
      R"(["allow-missing"])",        // bare identifiers belong to the own manifest
      R"(["alpha:loop"])",           // a group that contains itself
  };
  for (const char* permissions : broken)
    EXPECT_THROW(resolveCapability(fixtureManifests(), capabilityWith(permissions)), std::invalid_argument)
        << permissions;
}

TEST(ManifestFiles, GeneratesEntriesAndRefusesDuplicates) {
  auto manifests = fixtureManifests();
  auto& beta = manifests.at("core:beta");
  EXPECT_EQ(beta.entries.at("allow-load-next").allow, std::vector<std::string>{"loadNext"});
  EXPECT_EQ(beta.entries.at("deny-load-next").deny, std::vector<std::string>{"loadNext"});
  EXPECT_EQ(beta.entries.size(), 4u);
  // A further entry replaces the generated one of its name.
  EXPECT_EQ(manifests.at("alpha").entries.at("allow-four").allow, (std::vector<std::string>{"four", "one"}));
  EXPECT_EQ(manifests.at("alpha").entries.at("deny-four").deny, std::vector<std::string>{"four"});
  EXPECT_EQ(kebabCase("set_visible_on_all_workspaces"), "set-visible-on-all-workspaces");

  EXPECT_THROW(manifestFromJson(Json::parse(R"({"manifest": "m", "commands": ["a"], "groups": {"allow-a": []}})")),
               std::invalid_argument);
  EXPECT_THROW(manifestFromJson(Json::parse(R"({"manifest": "m", "commands": ["a", "a"]})")), std::invalid_argument);
  EXPECT_THROW(manifestFromJson(Json::parse(R"({"manifest": ""})")), std::invalid_argument);
}
