#pragma once
// UTF-8 for text that comes from outside (environment, arguments, URLs, file and share names).
// Throws nothing but std::bad_alloc.
#include <string>
#include <string_view>

namespace korvel::base {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);
// The text with every ill-formed part replaced by U+FFFD: one per maximal part of a sequence
// that is well-formed so far (so a character cut short costs one U+FFFD, a stray byte one).
std::string lossyUtf8(std::string_view bytes);

}  // namespace korvel::base
