/*
 * Supplies the program's fixed settings, a strict reader and a writer for three-part version
 * numbers, and a window icon computed pixel by pixel. The reader accepts whatever the writer
 * produces. The icon is drawn on first request and shared from then on.
 */
#include "config/AppConfig.hxx"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace korvel::config {

std::string SemanticVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

SemanticVersion SemanticVersion::parse(const std::string& text) {
  SemanticVersion v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t used = 0;
    // std::stoul alone would skip leading spaces and take a sign, so a digit is demanded first:
    // "1.-2.3" throws here.
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos])))
      throw std::invalid_argument("bad version: " + text);
    *parts[i] = static_cast<unsigned>(std::stoul(text.substr(pos), &used));
    pos += used;
    if (i < 2) {
      if (pos >= text.size() || text[pos] != '.') throw std::invalid_argument("bad version: " + text);
      ++pos;
    }
  }
  // Text after the third number is refused: "1.2.3-beta" gets here with pos at 5 of 10 characters.
  if (pos != text.size()) throw std::invalid_argument("bad version: " + text);
  return v;
}

namespace {

// The letter mark "K" in white on a rounded square shaded from teal to dark blue.
WindowIcon drawIcon() {
  WindowIcon px{};
  const float radius = 7.0f;
  // Clamping gives the nearest point of the inner square from 7 to 25, so only the corners are
  // rounded: (0.5, 0.5) lies 84.5 squared from (7, 7), over 49, and stays transparent.
  auto inside = [&](float x, float y) {
    float cx = std::clamp(x, radius, 32 - radius), cy = std::clamp(y, radius, 32 - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
  // Here t is the nearest point's place along the segment, held to 0..1 so that strokes end in
  // round caps. The two end points must differ, or the division is by zero.
  auto nearSegment = [](float x, float y, float x0, float y0, float x1, float y1, float w) {
    float dx = x1 - x0, dy = y1 - y0;
    float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    float ex = x0 + t * dx - x, ey = y0 + t * dy - y;
    return ex * ex + ey * ey <= w * w;
  };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      auto* p = &px[(y * 32 + x) * 4];
      float fx = x + 0.5f, fy = y + 0.5f;
      if (!inside(fx, fy)) continue;  // transparent corner
      float t = y / 31.0f;
      p[0] = std::uint8_t(0x14 + t * (0x10 - 0x14));
      p[1] = std::uint8_t(0xB8 + t * (0x2A - 0xB8));
      p[2] = std::uint8_t(0xA6 + t * (0x6B - 0xA6));
      p[3] = 255;
      bool mark = nearSegment(fx, fy, 11, 8, 11, 24, 1.6f) || nearSegment(fx, fy, 12, 16, 21, 8, 1.6f) ||
                  nearSegment(fx, fy, 13, 15, 21, 24, 1.6f);
      if (mark) p[0] = p[1] = p[2] = 255;
    }
  return px;
}

}  // namespace

const WindowIcon& defaultWindowIcon() {
  // The static local is initialised once even if several threads call first together.
  static const WindowIcon icon = drawIcon();
  return icon;
}

ApplicationConfig builtInConfig() {
  ApplicationConfig config;
  config.windows.push_back(WindowSettings{});
  config.deepLinkSchemes = {"korvel"};
  config.updater.endpoints = {"https://korvel.org/releases/latest.json"};
  // Public key of the release-signing pair (base64 of the minisign-style public key file).
  config.updater.pubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDRGMkE5MUM3RTNCODBEMTUKUldRVkRiamp4"
      "NUVxVDZpYlFwQ2V5bVN4aE9sWHh4a0VNK2NvZE1WZk9Ea3lyV0pmUmxTT2ZGdHUK";
  return config;
}

}  // namespace korvel::config
