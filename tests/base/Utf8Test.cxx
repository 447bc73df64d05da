/*
 * Checks the UTF-8 repair, the validity test and percent-decoding against well-formed, truncated,
 * overlong and out-of-range sequences.
 */
#include "base/PercentDecode.hxx"
#include "base/Utf8.hxx"

#include <gtest/gtest.h>

namespace korvel::base {
namespace {

TEST(LossyUtf8, ReplacesEachIllFormedPartWithOneReplacementCharacter) {
  // U+FFFD, the replacement character, in its three UTF-8 bytes.
  const std::string R = "\xEF\xBF\xBD";
  // One literal below is split after \xFF because a hex escape takes in every hex digit that
  // follows, and "b" is one.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xC3", R},                  // cut short
      {"\xE2\x82", R},              // one replacement for the maximal prefix
      {"\xED\xA0\x80", R + R + R},  // an encoded surrogate is three bad bytes
      {"\xC0\xAF", R + R},          // overlong
      {"x\xF4\x90\x80\x80", "x" + R + R + R + R},
  };
  for (const auto& c : cases) EXPECT_EQ(lossyUtf8(c.in), c.out) << c.in;
}

TEST(Utf8, ValidExactlyWhenNothingIsReplaced) {
  // The last six texts are ill-formed; C0 AF, for instance, would spell "/" (0x2F) in two bytes
  // where one suffices.
  for (std::string text : {"plain", "Caf\xC3\xA9", "\xF4\x8F\xBF\xBF", "", "\xC3", "\xE2\x82", "\xED\xA0\x80",
                           "\xC0\xAF", "\xF4\x90\x80\x80", "a\xFF"})
    EXPECT_EQ(isValidUtf8(text), lossyUtf8(text) == text) << text;
}

TEST(PercentDecode, QueryValuesAndUtf8) {
  // A bare "+" becomes a space but the "+" decoded from %2B stays, so decoded output must not be
  // treated again.
  EXPECT_EQ(percentDecodeQuery("a+b%2Bc%3d"), "a b+c=");
  // An escape with a digit missing is kept as it stands.
  EXPECT_EQ(percentDecodeQuery("%4"), "%4");
  EXPECT_EQ(percentDecodeUtf8("%F4%90%80%80"), std::nullopt);  // past U+10FFFF
  EXPECT_EQ(percentDecodeUtf8("%E2%82"), std::nullopt);        // cut short
}

}  // namespace
}  // namespace korvel::base
