/*
 * Assembles prefix, text and newline in one string, writes it with a single fwrite and flushes, so
 * a line shows immediately even when the stream is buffered.
 */
#include "commands/player/PlayerLog.hxx"

#include <cstdio>
#include <string>

namespace korvel::player {

namespace {
void print(std::FILE* stream, std::string_view text) {
  std::string line;
  line.reserve(kLogPrefix.size() + text.size() + 1);
  line.append(kLogPrefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}
}  // namespace

void printLine(std::string_view text) { print(stdout, text); }
void printErrorLine(std::string_view text) { print(stderr, text); }

}  // namespace korvel::player
