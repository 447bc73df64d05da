#pragma once
// Registers the program as the handler of its URL schemes: a desktop entry in
// $XDG_DATA_HOME/applications that starts the executable with the link, made the default
// handler with xdg-mime. Rewritten at every start. The desktop's programs run at a priority
// kDesktopProgramNiceness below the caller's; the calls block until they end.
#include <filesystem>
#include <string>
#include <vector>

namespace korvel::shell {

// How much lower than Korvel's own the priority of the desktop's programs is (a nice increment).
inline constexpr int kDesktopProgramNiceness = 10;

// The desktop entry's text for the executable and schemes; throws std::invalid_argument for a
// path that holds a line break (it could add lines to the entry).
std::string desktopEntryText(const std::string& productName, const std::filesystem::path& exe,
                             const std::vector<std::string>& schemes);

// Writes `<identifier>-handler.desktop` and runs `xdg-mime default` for every scheme, in order.
// Throws std::runtime_error naming the first failure.
void registerUrlSchemes(const std::string& identifier, const std::string& productName,
                        const std::filesystem::path& dataHome, const std::filesystem::path& exe,
                        const std::vector<std::string>& schemes);

// The desktop file that xdg-mime names as the default handler of the scheme ("" when none).
std::string defaultSchemeHandler(const std::string& scheme);

}  // namespace korvel::shell
