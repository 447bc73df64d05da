#include "audio_files/AudioFiles.hxx"

#include <algorithm>

namespace korvel::fs_scan {

namespace {
// Lower-casing by full Unicode mapping can only turn ASCII letters into the ASCII letters of the
// list (no other character lower-cases to one of a-z, 0-9 except KELVIN SIGN to "k", which no
// extension holds), so an ASCII fold followed by an exact comparison gives the same answers.
bool isAudioExtension(std::string_view ext) {
  if (ext.size() > 4) return false;
  char low[4];
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    low[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view folded(low, ext.size());
  return std::find(kAudioExtensions.begin(), kAudioExtensions.end(), folded) != kAudioExtensions.end();
}
}  // namespace

bool isAudioFile(std::string_view name) {
  auto dot = name.rfind('.');
  return isAudioExtension(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

bool hasAudioExtension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return isAudioExtension(name.substr(dot + 1));
}

}  // namespace korvel::fs_scan
