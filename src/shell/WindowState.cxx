/*
 * Keeps the geometry of all windows in one JSON object, keyed by window label. Loading and saving
 * both start from the whole file as readAll returns it, where a missing or malformed file counts
 * as an empty object: a load then finds no entry, and a save writes a new file with just its own.
 */
#include "shell/WindowState.hxx"

#include <nlohmann/json.hpp>

#include <fstream>

namespace korvel::shell {

using Json = nlohmann::json;

namespace {
Json readAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return Json::object();
  // With exceptions off, a syntax error yields a discarded value, which is not an object and so
  // becomes {} below.
  Json j = Json::parse(in, nullptr, false);
  return j.is_object() ? j : Json::object();
}
}  // namespace

std::optional<WindowGeometry> WindowStateFile::load(const std::string& label) const {
  Json all = readAll(file_);
  auto it = all.find(label);
  if (it == all.end() || !it->is_object()) return std::nullopt;
  try {
    WindowGeometry g;
    // Size and position are required: at() throws when the key is missing, and get<int>() when the
    // value is, say, a string. The flags further down have defaults for a missing key, but a wrong
    // type throws there too and drops the whole entry.
    g.width = it->at("width").get<int>();
    g.height = it->at("height").get<int>();
    g.x = it->at("x").get<int>();
    g.y = it->at("y").get<int>();
    g.maximized = it->value("maximized", false);
    g.visible = it->value("visible", true);
    g.decorated = it->value("decorated", true);
    g.fullscreen = it->value("fullscreen", false);
    if (g.width <= 0 || g.height <= 0) return std::nullopt;
    return g;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

void WindowStateFile::save(const std::string& label, const WindowGeometry& g) const {
  Json all = readAll(file_);
  all[label] = {{"width", g.width},
                {"height", g.height},
                {"x", g.x},
                {"y", g.y},
                {"maximized", g.maximized},
                {"visible", g.visible},
                {"decorated", g.decorated},
                {"fullscreen", g.fullscreen}};
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  auto temp = file_;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << all.dump(2);
    // A failed open or write ends here, before the rename, so the previous file stays as it was.
    if (!out.flush()) return;
  }
  // The inner scope has closed the stream by now, so the complete file takes the old one's place
  // in one step. With `ec`, a failure here is not thrown.
  std::filesystem::rename(temp, file_, ec);
}

}  // namespace korvel::shell
