#pragma once
// Turns bytes that should be UTF-8 (file names) into valid UTF-8 text, every ill-formed sequence
// replaced by U+FFFD. Throws nothing but std::bad_alloc.
#include <string>
#include <string_view>

namespace korvel::fs_scan {

std::string lossyUtf8(std::string_view bytes);

} // namespace korvel::fs_scan
