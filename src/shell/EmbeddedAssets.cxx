/*
 * Finds an embedded file by key and unpacks it, and maps request paths to keys and keys to content
 * types. A request goes through resolveAssetPath first; the key it returns then serves both get
 * and contentTypeFor.
 */
#include "shell/EmbeddedAssets.hxx"

#include "base/PercentDecode.hxx"
#include "base/Utf8.hxx"
#include "wrap/brotli/Brotli.hxx"

#include <algorithm>
#include <cstring>

namespace korvel::shell {

// The binary search compares keys byte by byte, so entries sorted in another order, such as one
// ignoring case, would be missed.
const EmbeddedAssetEntry* EmbeddedAssetTable::find(std::string_view key) const {
  auto end = entries_ + count_;
  auto it = std::lower_bound(
      entries_, end, key, [](const EmbeddedAssetEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
  return (it != end && std::string_view(it->key) == key) ? it : nullptr;
}

std::optional<std::string> EmbeddedAssetTable::get(std::string_view key) const {
  const auto* e = find(key);
  if (!e) return std::nullopt;
  // Nothing is cached: each call decompresses the stream anew into a string of its own.
  return brotli::decompress(std::span(blob_ + e->offset, e->size));
}

std::string percentDecodeLossy(std::string_view text) { return base::lossyUtf8(base::percentDecodeBytes(text)); }

std::optional<std::string> resolveAssetPath(const EmbeddedAssetTable& table, std::string_view path) {
  // The query is cut before decoding, so an escaped "%3F" stays part of the file name.
  // "/about/?x=1" becomes "about" and tries "/about", "/about.html", "/about/index.html" and
  // "/index.html" in turn; "/" becomes "index.html".
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string p = percentDecodeLossy(path);
  if (!p.empty() && p.front() == '/') p.erase(0, 1);
  if (p.empty()) p = "index.html";
  for (const std::string& key : {"/" + p, "/" + p + ".html", "/" + p + "/index.html", std::string("/index.html")})
    if (table.contains(key)) return key;
  return std::nullopt;
}

std::string contentTypeFor(std::string_view key) {
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  // A dot counts only after the last slash: "/v1.2/readme" has no extension and gets the
  // octet-stream type.
  std::string ext = (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
                        ? ""
                        : std::string(key.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> types[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"gif", "image/gif"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
      {"map", "application/json"},
  };
  for (auto& [e, t] : types)
    if (ext == e) return t;
  return "application/octet-stream";
}

}  // namespace korvel::shell
