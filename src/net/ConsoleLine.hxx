#pragma once
// Console lines of the network services: one whole line per call on standard output or standard
// error, flushed at once, with no level and no time stamp (they are not log records). Never
// throws; thread-safe (each line is one stdio write).
#include <cstdio>
#include <string>
#include <string_view>

namespace korvel::net {

inline void printLine(std::FILE* stream, std::string_view text) noexcept {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}
inline void printOut(std::string_view text) noexcept { printLine(stdout, text); }
inline void printErr(std::string_view text) noexcept { printLine(stderr, text); }

}  // namespace korvel::net
