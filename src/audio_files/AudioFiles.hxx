#pragma once
// The one list of audio extensions and the two tests by name built on it. Neither throws nor
// blocks.
#include <array>
#include <string_view>

namespace korvel::fs_scan {

inline constexpr std::array<std::string_view, 10> kAudioExtensions = {"wv",  "mp3", "ogg", "wav",  "m4a",
                                                                      "aac", "wma", "ape", "flac", "opus"};

// The test used for names listed on an SMB share: the text after the last "." (the whole name
// when there is none) is an audio extension, case ignored. So "flac" and ".mp3" count.
bool isAudioFile(std::string_view name);

// The test of the local folder walk: the name has an extension in the path sense (text after a
// last "." that is not the name's first character) and it is an audio extension, case ignored.
// So "flac" and ".flac" do not count.
bool hasAudioExtension(std::string_view name);

}  // namespace korvel::fs_scan
