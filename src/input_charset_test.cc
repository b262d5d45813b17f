/*
 * Checks that InputCharset gives the same answers however its input is cut into pieces. One test
 * holds known inputs against expected results at every piece size, while the other has no expected
 * results and compares the vector path with the byte path on random text. An object takes its
 * pieces in order through Feed, then Finish once, before its results are read.
 */
#include "input_charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace precomma {
namespace {

using namespace std::string_literals;
using Mark = InputCharset::Mark;

struct Case {
  std::string input;
  Mark mark;
  // Lines count from 1, and 0 stands for none.
  size_t invalid_line;
  // Set by the first byte of 0x80 or above, valid or not, so a leading 0xFF gives 1 here and in
  // `invalid_line`.
  size_t multibyte_line;
};

// Fills six blocks of 16 bytes, so large pieces pass through vector blocks before the bad bytes.
// It must be defined ahead of kCases, whose initialisers read it.
const std::string kAscii(100, 'a');

// The UTF-32 little-endian mark begins with the UTF-16 one, so its row fails if the shorter is
// tested first. The `s` suffix keeps the zero bytes, at which a plain literal would end.
const Case kCases[] = {
    {"", Mark::kNone, 0, 0},
    {"a,b\nc,d\n", Mark::kNone, 0, 0},
    {"a,b\n\xe6\x97\xa5,c\n", Mark::kNone, 0, 2},
    {"\xef\xbb\xbf"
     "a,b\n",
     Mark::kUtf8, 0, 1},
    {"a\n" + kAscii + "\n\x93\xfa,b\n", Mark::kNone, 3, 3},      // Shift_JIS
    {kAscii + "\n" + kAscii + "\xe6\x97\n", Mark::kNone, 2, 2},  // cut short
    {"a\n\xe6\x97", Mark::kNone, 2, 2},                          // cut short by the end
    {"\xc0\xaf\n", Mark::kNone, 1, 1},                           // an overlong '/'
    {"\xed\xa0\x80\n", Mark::kNone, 1, 1},                       // a surrogate
    {"\xf4\x90\x80\x80\n", Mark::kNone, 1, 1},                   // past U+10FFFF
    {"\xf0\x9f\x8e\xa4,\xc3\xa9\n", Mark::kNone, 0, 1},
    {"\xff\xfe"
     "a\0,\0"s,
     Mark::kUtf16Le, 1, 1},
    {"\xfe\xff\0a"s, Mark::kUtf16Be, 1, 1},
    {"\xff\xfe\0\0"s, Mark::kUtf32Le, 1, 1},
    {"\0\0\xfe\xff"s, Mark::kUtf32Be, 1, 1},
};

/// Feeds `input` in pieces whose sizes `random` picks up to `largest`.
// cppcheck-suppress constParameter
InputCharset Seen(const std::string& input, bool vectors, std::minstd_rand& random,
                  size_t largest) {
  InputCharset seen(vectors);
  for (size_t at = 0; at < input.size();) {
    // `largest` must be at least 1, since it is the divisor.
    const size_t size = 1 + random() % largest;
    seen.Feed(std::string_view(input).substr(at, size));
    at += size;
  }
  seen.Finish();
  return seen;
}

TEST(InputCharsetTest, FindsMarkFirstInvalidAndFirstMultibyteLine) {
  for (const Case& c : kCases) {
    // The lower bound of 1 gives the empty input one pass too.
    for (size_t size = 1; size <= std::max<size_t>(c.input.size(), 1); ++size) {
      InputCharset seen(size % 2 == 0);
      for (size_t at = 0; at < c.input.size(); at += size) {
        seen.Feed(std::string_view(c.input).substr(at, size));
      }
      seen.Finish();
      // The mark needs up to four bytes, which are still gathered after 0xFF has ended validation.
      EXPECT_EQ(c.mark, seen.mark()) << c.input << " in pieces of " << size;
      EXPECT_EQ(c.invalid_line, seen.invalid_line()) << c.input << " in pieces of " << size;
      EXPECT_EQ(c.multibyte_line, seen.multibyte_line()) << c.input << " in pieces of " << size;
    }
  }
}

TEST(InputCharsetTest, BlocksAndBytesAgreeOnAnyInput) {
  // Characters of every length, line ends, and now and then a byte out of place.
  const std::string pieces[] = {"a",
                                ",",
                                "\n",
                                "\xc3\xa9",
                                "\xe5\xbc\xb7",
                                "\xed\x9f\xbf",
                                "\xf0\x9f\x8e\xa4",
                                "\xf4\x8f\xbf\xbf"};
  const std::string wrong[] = {
      "\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
      "\xf8", "\xe5\xbc", "\xc3"};
  std::minstd_rand random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): repeatable
  for (int run = 0; run < 3000; ++run) {
    std::string input;
    const size_t length = random() % 400;
    const bool ascii_mostly = run % 3 == 0;
    for (size_t i = 0; i < length; ++i) {
      // Checking stops at the first invalid byte, so errors are kept rare enough for most runs to
      // be read to the end.
      if (random() % 997 == 0) {
        input += wrong[random() % std::size(wrong)];
      } else {
        // The first three pieces are the ASCII ones, which `% 3` relies on; long stretches of them
        // produce blocks without any high bit.
        input += pieces[ascii_mostly && random() % 8 != 0 ? random() % 3 : random() % 8];
      }
    }
    // The two readings are cut at different places, so characters split between pieces are covered
    // as well.
    InputCharset blocks = Seen(input, true, random, 1 + random() % 300);
    InputCharset bytes = Seen(input, false, random, 1 + random() % 300);
    ASSERT_EQ(bytes.invalid_line(), blocks.invalid_line()) << "run " << run;
    ASSERT_EQ(bytes.multibyte_line(), blocks.multibyte_line()) << "run " << run;
  }
}

}  // namespace
}  // namespace precomma
