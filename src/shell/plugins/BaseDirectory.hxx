#pragma once
// The named folders that path and file-system calls may start from, in their XDG forms (the
// first letter may also be a capital: "AppLocalData"):
//   "appLocalData" $XDG_DATA_HOME/<identifier>     "appData", "appConfig" $XDG_CONFIG_HOME/<identifier>
//   "appCache"     $XDG_CACHE_HOME/<identifier>    "appLog"   <appLocalData>/logs
//   "home"         $HOME                           "temp"     the system's temporary folder
//   "data", "localData" $XDG_DATA_HOME             "config"   $XDG_CONFIG_HOME
//   "cache"        $XDG_CACHE_HOME                 "runtime"  $XDG_RUNTIME_DIR
//   "audio", "desktop", "document", "download", "picture", "video": the XDG user folders
#include "shell/Paths.hxx"

#include <filesystem>
#include <string>

namespace korvel::shell {

// Throws CommandFailure "unknown base directory: {name}" for any other name, and
// "the {name} folder is not available" when the system names none.
std::filesystem::path baseDirectory(const AppPaths& paths, const std::string& name);

}  // namespace korvel::shell
