/*
 * Checks in one table the two rules that tell audio files by name, isAudioFile and
 * hasAudioExtension, including case, missing extensions and non-ASCII bytes.
 */
#include "audio_files/AudioFiles.hxx"

#include <gtest/gtest.h>

using namespace korvel::fs_scan;

TEST(AudioFiles, ShareAndFolderRulesDifferOnlyForBareAndDotFirstNames) {
  // Only the part after the last dot counts, so "song.flac.part" fails. The rules part on "flac"
  // and ".flac": isAudioFile accepts a name that is nothing but the extension, while
  // hasAudioExtension wants something before the dot.
  struct Case {
    const char* name;
    bool onShare;   // isAudioFile
    bool inFolder;  // hasAudioExtension
  } cases[] = {
      {"Track.MP3", true, true},
      {"x.FLAC", true, true},
      {"a.b.opus", true, true},
      {"song.wv", true, true},
      {"s.Wma", true, true},
      {"s.ape", true, true},
      {"s.m4a", true, true},
      {"s.aac", true, true},
      {"s.ogg", true, true},
      {"s.wav", true, true},
      {".hidden.mp3", true, true},
      {"cover.jpg", false, false},
      {"notes", false, false},
      {"song.flac.part", false, false},
      {"x.aiff", false, false},
      {"x.mp4", false, false},
      {"flac", true, false},
      {".flac", true, false},
      {".mp3", true, false},
      {"a.", false, false},
      {"", false, false},
      {"x.fl\xC3\xA1"
       "c",
       false, false},                                    // a non-ASCII letter is not its ASCII look-alike
      {"x.\xEF\xBD\x8D\xEF\xBD\x90\x33", false, false},  // full-width "mp3"
      {"bad\xFF.mp3", true, true},                       // a bad byte before the extension does not matter
      {"x.mp\xFF", false, false},
  };
  for (const auto& c : cases) {
    // Both rules run on every name, so a change that makes them agree on the bare names shows up
    // here.
    EXPECT_EQ(isAudioFile(c.name), c.onShare) << c.name;
    EXPECT_EQ(hasAudioExtension(c.name), c.inFolder) << c.name;
  }
}
