/*
 * Checks the lookup of compressed assets held in one blob: how a request path maps to a key, how a
 * key maps to a content type, and how percent escapes are decoded. The fixture compresses a few
 * texts and builds the table over them, so the path test covers resolving and unpacking without
 * the real assets.
 */
#include "shell/EmbeddedAssets.hxx"
#include "wrap/brotli/Brotli.hxx"

#include <gtest/gtest.h>

#include <vector>

using namespace korvel::shell;

namespace {
// A small table built the way the build step builds it.
struct Fixture {
  std::vector<EmbeddedAssetEntry> entries;
  std::vector<unsigned char> blob;
  std::vector<std::string> keys;
  explicit Fixture(std::vector<std::pair<std::string, std::string>> files) {
    // Entries follow the byte order of their keys, whatever order a test lists them in.
    std::sort(files.begin(), files.end());
    keys.reserve(files.size());
    for (auto& [key, text] : files) {
      auto packed =
          korvel::brotli::compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      keys.push_back(key);
      // The offset is the blob's size before this entry is appended: if the first packs to 20
      // bytes, the second starts at 20. The key pointer is filled in later.
      entries.push_back({nullptr, blob.size(), packed.size()});
      blob.insert(blob.end(), packed.begin(), packed.end());
    }
    // Pointers are taken once keys has stopped growing, since moving a short string can move its
    // characters too.
    for (std::size_t i = 0; i < keys.size(); ++i) entries[i].key = keys[i].c_str();
  }
  // The table only points into this fixture's vectors, so the fixture must outlive it and stay
  // unchanged.
  EmbeddedAssetTable table() const { return {entries.data(), entries.size(), blob.data()}; }
};
}  // namespace

TEST(EmbeddedAssets, ResolvesPathsInOrder) {
  Fixture f({{"/index.html", "page"},
             {"/_app/version.json", "{}"},
             {"/favicon-1.png", "png"},
             {"/a b.txt", "blank"},
             {"/about.html", "about"},
             {"/docs/index.html", "docs"},
             {"/Caf\xC3\xA9.txt", "utf8"}});
  auto t = f.table();
  // With no exact key, a path can match with .html or /index.html appended, and otherwise falls
  // back to the start page. A trailing slash and the query are dropped first.
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/app/settings", "/index.html"},
      {"/_app/version.json/", "/_app/version.json"},
      {"/a%20b.txt", "/a b.txt"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/favicon-1.png", "/favicon-1.png"},
      {"/FAVICON-1.png", "/index.html"},  // keys compare exactly
      {"/Caf%C3%A9.txt", "/Caf\xC3\xA9.txt"},
      {"/Caf%FF.txt", "/index.html"},  // invalid UTF-8 is replaced, so nothing matches
      {"/favicon-1.png?v=2", "/favicon-1.png"},
  };
  for (auto& c : cases) EXPECT_EQ(resolveAssetPath(t, c.path).value_or("<none>"), c.key) << c.path;
  EXPECT_EQ(t.get("/about.html").value(), "about");
  // Unlike path resolution, get() has no fallback: an unknown key gives nothing.
  EXPECT_FALSE(t.get("/missing").has_value());
}

TEST(EmbeddedAssets, ContentTypesLetModuleScriptsRun) {
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/_app/immutable/entry/start.BQ1.js", "text/javascript"},
      {"/_app/immutable/assets/0.css", "text/css"},
      {"/_app/version.json", "application/json"},
      {"/favicon-1.png", "image/png"},
      {"/_app/immutable/assets/inter.woff2", "font/woff2"},
      {"/LICENSE", "application/octet-stream"},
  };
  // Browsers refuse a module script without a JavaScript type. A key without an extension gets the
  // generic binary type.
  for (auto& c : cases) EXPECT_EQ(contentTypeFor(c.key), c.type) << c.key;
}

TEST(EmbeddedAssets, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(percentDecodeLossy("a%20b"), "a b");
  // Escapes without two hex digits stay as they are, including one cut short by the end of the
  // text.
  EXPECT_EQ(percentDecodeLossy("%zz%4"), "%zz%4");
  // The expected bytes are U+FFFD in UTF-8. The surrogate below yields three of them, one for each
  // invalid byte.
  EXPECT_EQ(percentDecodeLossy("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percentDecodeLossy("%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}
