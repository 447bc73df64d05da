#include "shell/SchemeRegistration.hxx"

#include "wrap/gtk/GObjectPtr.hxx"

#include <glib.h>

#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace korvel::shell {

namespace {

// Quoting of the desktop entry's Exec key: the argument in double quotes, with `"`, `` ` ``, `$`
// and `\` escaped by a backslash, and that backslash escaped once more for the string value;
// `%` doubled so it is no field code.
std::string quoteExecArgument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// Lowers the priority of the program about to run (in the child, before it starts). The desktop's
// programs run while the window starts, and a query reads every desktop entry of the system
// (about 55 ms of processor time here): below the web engine's processes they take nothing from
// its start-up on a machine with few free cores, and answer a little later (nobody waits on them
// before the first page).
void lowerPriority(gpointer) { (void)::nice(kDesktopProgramNiceness); }

// Runs argv without a shell, at a lower priority; answers (exit status, standard output).
std::pair<int, std::string> runProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, lowerPriority, nullptr, &out, &err,
                         &status, &error);
  const gtk::GString outText(out), errText(err);
  const gtk::GErrorPtr failure(error);
  std::string output = out ? out : "";
  std::string errors = err ? err : "";
  if (!ok) {
    std::string msg = failure ? failure->message : "unknown error";
    throw std::runtime_error("cannot run " + args[0] + ": " + msg);
  }
  if (!g_spawn_check_wait_status(status, nullptr)) {
    throw std::runtime_error(args[0] + " failed: " + errors);
  }
  return {0, output};
}

}  // namespace

std::string desktopEntryText(const std::string& productName, const std::filesystem::path& exe,
                             const std::vector<std::string>& schemes) {
  const std::string path = exe.string();
  if (path.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("the executable's path holds a line break");
  std::string mime;
  for (auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         productName +
         "\n"
         "Exec=" +
         quoteExecArgument(path) +
         " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" +
         mime + "\n";
}

void registerUrlSchemes(const std::string& identifier, const std::string& productName,
                        const std::filesystem::path& dataHome, const std::filesystem::path& exe,
                        const std::vector<std::string>& schemes) {
  if (exe.empty()) throw std::runtime_error("the executable's path is not available");
  const std::string fileName = identifier + "-handler.desktop";
  auto folder = dataHome / "applications";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot create " + folder.string() + ": " + ec.message());
  auto target = folder / fileName;
  auto temp = folder / (fileName + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << desktopEntryText(productName, exe, schemes);
    if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) throw std::runtime_error("cannot write " + target.string() + ": " + ec.message());
  for (auto& scheme : schemes) runProgram({"xdg-mime", "default", fileName, "x-scheme-handler/" + scheme});
}

std::string defaultSchemeHandler(const std::string& scheme) {
  try {
    auto out = runProgram({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme}).second;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace korvel::shell
