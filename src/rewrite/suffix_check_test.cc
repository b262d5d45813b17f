#include "rewrite/suffix_check.h"

#include <gtest/gtest.h>

#include <string>

namespace precomma {
namespace {

/// What the check makes of `input` fed in chunks of `size` bytes.
bool EveryAliasEndsWith(const std::string& text, const std::string& input, size_t size,
                        size_t unit = 1, bool big_endian = false) {
  SuffixCheck check(text, unit, big_endian);
  for (size_t at = 0; at < input.size(); at += size) check.Feed(input.substr(at, size));
  return check.every_alias_ends_with_text();
}

TEST(SuffixCheckTest, TellsASecondRunInChunksOfAnySize) {
  struct Case {
    std::string input;
    bool repeated;
  };
  const Case cases[] = {
      {"a.wav=- a_C4,50\nb.wav=b_C4,1\n", true},
      {"a.wav=- a_C4,50\nb.wav=b,1\n", false},
      {"a.wav=- a,50\nb.wav=b_C4,1\n", false},
      // Entries without an alias and lines without a comma show nothing either way.
      {"a.wav=,50\nno comma\nb.wav=b_C4,1_C4,x\n", true},
      {"a.wav=,50\nno comma\n", false},
      {"", false},
      // A first run on an entry without an alias gave it TEXT alone.
      {"a.wav=_C4,50\r\nlast_C4,no line end", true},
      {"a.wav=C4,50\n", false},
      {"a.wav=x_C4 ,50\n", false},
  };
  for (const Case& c : cases) {
    for (size_t size : {1, 2, 3, 7, 1000}) {
      EXPECT_EQ(c.repeated, EveryAliasEndsWith("_C4", c.input, size)) << c.input << " " << size;
    }
  }
}

TEST(SuffixCheckTest, TakesUtf16OfEitherByteOrder) {
  // "a=x_C4,1\n" and "a=x,1\n" in UTF-16LE, and the same in big-endian.
  const std::string text_le(
      "_\0C\0"
      "4\0",
      6);
  const std::string repeated_le(
      "a\0=\0x\0_\0C\0"
      "4\0,\0"
      "1\0\n\0",
      18);
  const std::string first_le(
      "a\0=\0x\0,\0"
      "1\0\n\0",
      12);
  const std::string text_be(
      "\0_\0C\0"
      "4",
      6);
  const std::string repeated_be(
      "\0a\0=\0x\0_\0C\0"
      "4\0,\0"
      "1\0\n",
      18);
  for (size_t size : {1, 3, 4, 100}) {
    EXPECT_TRUE(EveryAliasEndsWith(text_le, repeated_le, size, 2, false)) << size;
    EXPECT_FALSE(EveryAliasEndsWith(text_le, first_le, size, 2, false)) << size;
    EXPECT_TRUE(EveryAliasEndsWith(text_be, repeated_be, size, 2, true)) << size;
    // Read in the other byte order, its commas are none.
    EXPECT_FALSE(EveryAliasEndsWith(text_be, repeated_le, size, 2, true)) << size;
  }
}

TEST(SuffixCheckTest, AnEmptyTextShowsNoRun) {
  EXPECT_FALSE(EveryAliasEndsWith("", "a.wav=a,1\n", 4));
}

}  // namespace
}  // namespace precomma
