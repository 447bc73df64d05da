/*
 * Maps a folder name to a path taken from the given AppPaths, from GLib or from the standard
 * library. An unknown name and a known one whose path comes out empty both throw, so callers never
 * get an empty path.
 */
#include "shell/plugins/BaseDirectory.hxx"

#include "shell/CommandFailure.hxx"

#include <glib.h>

#include <cctype>
#include <cstdlib>
#include <map>

namespace korvel::shell {

namespace {
// GLib gives null for a user folder that is not set up. A path must not be built from a null
// pointer, so an empty one stands for it and baseDirectory turns that into its error.
std::filesystem::path special(GUserDirectory which) {
  const char* p = g_get_user_special_dir(which);
  return p ? std::filesystem::path(p) : std::filesystem::path();
}
}  // namespace

std::filesystem::path baseDirectory(const AppPaths& paths, const std::string& given) {
  // "AppLocalData" and "appLocalData" name the same folder.
  std::string name = given;
  // Just the first letter is folded: "AppData" matches, while "APPDATA" becomes "aPPDATA" and is
  // unknown. The unsigned char cast matters because tolower is undefined for the negative values
  // that non-ASCII bytes can have.
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  std::filesystem::path out;
  // "config" and "cache" are derived as the parents of the application's own folders: with
  // paths.config at /home/u/.config/app, "config" gives /home/u/.config.
  if (name == "appLocalData")
    out = paths.localData;
  else if (name == "appData" || name == "appConfig")
    out = paths.config;
  else if (name == "appCache")
    out = paths.cache;
  else if (name == "appLog")
    out = paths.logs();
  else if (name == "home")
    out = g_get_home_dir();
  else if (name == "temp")
    out = std::filesystem::temp_directory_path();
  else if (name == "data" || name == "localData")
    out = paths.dataHome;
  else if (name == "config")
    out = paths.config.parent_path();
  else if (name == "cache")
    out = paths.cache.parent_path();
  else if (name == "runtime")
    out = paths.runtimeDir;
  else if (name == "audio")
    out = special(G_USER_DIRECTORY_MUSIC);
  else if (name == "desktop")
    out = special(G_USER_DIRECTORY_DESKTOP);
  else if (name == "document")
    out = special(G_USER_DIRECTORY_DOCUMENTS);
  else if (name == "download")
    out = special(G_USER_DIRECTORY_DOWNLOAD);
  else if (name == "picture")
    out = special(G_USER_DIRECTORY_PICTURES);
  else if (name == "video")
    out = special(G_USER_DIRECTORY_VIDEOS);
  else
    throw CommandFailure("unknown base directory: " + given);
  // Catches unset user folders and empty fields of `paths` alike. The message shows the name as
  // the caller spelled it.
  if (out.empty()) throw CommandFailure("the " + given + " folder is not available");
  return out;
}

}  // namespace korvel::shell
