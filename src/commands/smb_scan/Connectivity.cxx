/*
 * Sorts SMB error texts into four codes and builds the two answers of the connectivity check. The
 * text is upper-cased first and then searched for known status names and numbers.
 */
#include "commands/smb_scan/Connectivity.hxx"

#include <array>
#include <utility>

namespace korvel::smb_scan {

std::string upperForMatching(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> special = {{
      {"\xC4\xB1", "I"},        // U+0131 dotless i
      {"\xC5\xBF", "S"},        // U+017F long s
      {"\xC3\x9F", "SS"},       // U+00DF sharp s
      {"\xEF\xAC\x80", "FF"},   // U+FB00
      {"\xEF\xAC\x81", "FI"},   // U+FB01
      {"\xEF\xAC\x82", "FL"},   // U+FB02
      {"\xEF\xAC\x83", "FFI"},  // U+FB03
      {"\xEF\xAC\x84", "FFL"},  // U+FB04
      {"\xEF\xAC\x85", "ST"},   // U+FB05
      {"\xEF\xAC\x86", "ST"},   // U+FB06
  }};
  std::string out;
  out.reserve(text.size());
  // The step varies: a match consumes its whole UTF-8 sequence, so two bytes of sharp s become
  // "SS". Other bytes are copied singly, which lets invalid UTF-8 pass through unchanged.
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
      ++i;
      continue;
    }
    bool replaced = false;
    if (static_cast<unsigned char>(c) >= 0x80) {
      for (const auto& [from, to] : special) {
        if (text.substr(i, from.size()) == from) {
          out.append(to);
          i += from.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::string classifySmbError(std::string_view message) {
  struct Row {
    std::array<std::string_view, 5> needles;
    const char* code;
  };
  // Needles must be in upper case, as the searched text is. The first matching row wins: a text
  // with both BAD NETWORK NAME and ACCESS DENIED gives share_not_found.
  static constexpr Row rows[] = {
      {{"INVALID UNC", "0XC000000D"}, "invalid_address"},
      {{"BAD NETWORK NAME", "0XC00000CC"}, "share_not_found"},
      {{"LOGON FAILURE", "0XC000006D", "ACCESS DENIED", "0XC0000022", "SSPI"}, "credentials_required"},
  };
  std::string upper = upperForMatching(message);
  // Short rows are padded with empty views, which find() would match in every text, so they are
  // skipped.
  for (const auto& row : rows)
    for (auto needle : row.needles)
      if (!needle.empty() && upper.find(needle) != std::string::npos) return row.code;
  return "network_unreachable";
}

shell::Json connectivityOk(const std::string& access) {
  return {{"status", "ok"}, {"code", nullptr}, {"access", access}};
}

shell::Json connectivityError(const std::string& code) {
  return {{"status", "error"}, {"code", code}, {"access", nullptr}};
}

}  // namespace korvel::smb_scan
