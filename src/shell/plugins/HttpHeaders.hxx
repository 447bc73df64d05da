#pragma once
// Request header lists from the page, checked so that no value can add a header or end the
// request head (CR, LF and NUL are refused), shared by the HTTP and download plugins.
#include "shell/CommandArgs.hxx"

#include <string>
#include <vector>

namespace korvel::shell {

// Argument `key` as "Name: value" lines. Accepts a list of [name, value] pairs or a map of name
// to value; absent or null gives none. Throws CommandFailure with the argument-error text.
std::vector<std::string> headerLines(const CommandArgs& args, const char* key);

// Whether `text` is an HTTP token (a method or header name).
bool isHttpToken(const std::string& text);

}  // namespace korvel::shell
