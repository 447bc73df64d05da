#pragma once
// The interface's files as the build embedded them: brotli streams in read-only data, found by
// exact key ("/" and the path in the build folder), decompressed only when asked for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel::shell {

struct EmbeddedAssetEntry {
  const char* key;
  std::size_t offset;
  std::size_t size;
};

class EmbeddedAssetTable {
 public:
  // `entries` sorted by key; `blob` holds the compressed streams.
  EmbeddedAssetTable(const EmbeddedAssetEntry* entries, std::size_t count, const unsigned char* blob)
      : entries_(entries), count_(count), blob_(blob) {}

  std::size_t size() const noexcept { return count_; }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The whole decompressed file, or nothing when no entry has exactly this key.
  std::optional<std::string> get(std::string_view key) const;

 private:
  const EmbeddedAssetEntry* find(std::string_view key) const;
  const EmbeddedAssetEntry* entries_;
  std::size_t count_;
  const unsigned char* blob_;
};

// The table built from the interface (generated at build time).
EmbeddedAssetTable embeddedAssetTable();

// The request path resolved against the table: trailing "/" dropped, percent escapes decoded as
// UTF-8 (invalid sequences replaced), then "/p", "/p.html", "/p/index.html", "/index.html".
// Answers the key that was found, or nothing when even "/index.html" is missing.
std::optional<std::string> resolveAssetPath(const EmbeddedAssetTable& table, std::string_view path);

// The content type for a key: by extension for pages, scripts, style sheets, JSON, images, fonts.
std::string contentTypeFor(std::string_view key);

// Percent-decoding as UTF-8 with U+FFFD for invalid sequences.
std::string percentDecodeLossy(std::string_view text);

}  // namespace korvel::shell
