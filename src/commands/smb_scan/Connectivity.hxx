#pragma once
// The answer of the connectivity check and the sorting of SMB error texts into its codes.
#include "shell/CommandFailure.hxx"

#include <string>
#include <string_view>

namespace korvel::smb_scan {

// One of "invalid_address", "share_not_found", "credentials_required", "network_unreachable".
// Looks at the upper-cased text for status names and hexadecimal status codes. Never throws.
std::string classifySmbError(std::string_view message);

// {"status":"ok","code":null,"access":access}
shell::Json connectivityOk(const std::string& access);
// {"status":"error","code":code,"access":null}
shell::Json connectivityError(const std::string& code);

// Upper case by full Unicode mapping, as far as it can make ASCII letters: ASCII letters, and the
// characters whose upper case is written in ASCII letters (dotless i, long s, sharp s, the Latin
// ligatures ff, fi, fl, ffi, ffl, st). Every other character is kept as it is, which cannot change
// whether an ASCII text is found in the result. Never throws.
std::string upperForMatching(std::string_view text);

}  // namespace korvel::smb_scan
