#include "shell/plugins/PathPlugin.hxx"

#include "shell/Shell.hxx"
#include "shell/plugins/BaseDirectory.hxx"
#include "shell/plugins/PluginCommands.hxx"

#include <filesystem>

namespace korvel::shell {

namespace fs = std::filesystem;

namespace {

// Textual normal form without a trailing separator (except for the root); "" becomes ".".
std::string normalised(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

std::vector<std::string> pieces(const CommandArgs& args) {
  const Json& v = args.member("paths");
  if (!v.is_array()) throw CommandFailure(args.argumentError("paths", "invalid type: expected a sequence"));
  std::vector<std::string> out;
  for (auto& item : v) {
    if (!item.is_string())
      throw CommandFailure(args.argumentError("paths", "invalid type: expected a sequence of strings"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

fs::path joined(const std::vector<std::string>& parts) {
  fs::path out;
  for (auto& p : parts)
    if (!p.empty()) out /= p;
  return out;
}

std::string stripTrailing(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

using PathCommand = Json (*)(const Shell&, const CommandArgs&);

const PluginCommands<PathCommand> kCommands{
    {"resolve_directory",
     [](const Shell& shell, const CommandArgs& a) -> Json {
       fs::path dir = baseDirectory(shell.paths(), a.text("directory"));
       if (auto rest = a.optionalText("path"); rest && !rest->empty()) dir /= *rest;
       return normalised(dir);
     }},
    {"join", [](const Shell&, const CommandArgs& a) -> Json { return normalised(joined(pieces(a))); }},
    {"dirname",
     [](const Shell&, const CommandArgs& a) -> Json {
       fs::path p(stripTrailing(a.text("path")));
       if (!p.has_parent_path() || p == p.root_path()) throw CommandFailure("path has no parent");
       return p.parent_path().string();
     }},
    {"basename",
     [](const Shell&, const CommandArgs& a) -> Json {
       std::string name = fs::path(stripTrailing(a.text("path"))).filename().string();
       if (name.empty() || name == "/") throw CommandFailure("path has no last piece");
       if (auto ext = a.optionalText("ext"); ext && !ext->empty() && name.size() > ext->size() &&
                                             name.compare(name.size() - ext->size(), ext->size(), *ext) == 0)
         name.resize(name.size() - ext->size());
       return name;
     }},
    {"extname",
     [](const Shell&, const CommandArgs& a) -> Json {
       std::string ext = fs::path(stripTrailing(a.text("path"))).extension().string();
       if (ext.size() < 2) throw CommandFailure("path has no extension");
       return ext.substr(1);
     }},
    {"normalize", [](const Shell&, const CommandArgs& a) -> Json { return normalised(a.text("path")); }},
    {"resolve",
     [](const Shell&, const CommandArgs& a) -> Json { return normalised(fs::current_path() / joined(pieces(a))); }},
    {"is_absolute", [](const Shell&, const CommandArgs& a) -> Json { return fs::path(a.text("path")).is_absolute(); }},
};

}  // namespace

bool PathPlugin::invoke(Shell& shell, const std::string& command, CommandArgs args, const CallScopes&, Reply reply) {
  return kCommands.answer(command, reply, shell, args);
}

}  // namespace korvel::shell
