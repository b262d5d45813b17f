/*
 * Checks Utf8Scan on inputs fed in pieces, both a byte at a time and with the vector kernels. One
 * test holds it to a table of expected marks and lines at each piece size; the other takes the
 * byte-at-a-time result on random input as the reference for each kernel. Results are read after
 * Finish(), since a character cut short by the end counts as invalid only then.
 */
#include "charset/utf8_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "testing/test_helpers.h"

namespace precomma {
namespace {

using namespace std::string_literals;
using Mark = Utf8Scan::Mark;

struct Case {
  std::string input;
  Mark mark;
  size_t invalid_line;
  size_t multibyte_line;
};

// Longer than a block of 64 bytes, so that rows built from it reach the vector kernels in large
// pieces; the other rows are too short for that.
const std::string kAscii(100, 'a');

// A byte that cannot start a character, such as 0xFF or 0x93, sets the multibyte line before it is
// rejected, so such rows expect the same line twice.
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
Utf8Scan Seen(const std::string& input, Utf8VectorCheck vectors, std::minstd_rand& random,
              size_t largest) {
  Utf8Scan seen(vectors);
  for (size_t at = 0; at < input.size();) {
    // At least 1, or the loop would not advance; substr() clips a last piece that runs past the
    // end.
    const size_t size = 1 + random() % largest;
    seen.Feed(std::string_view(input).substr(at, size));
    at += size;
  }
  seen.Finish();
  return seen;
}

TEST(Utf8ScanTest, FindsMarkFirstInvalidAndFirstMultibyteLine) {
  // The null entry keeps the list from being empty, which the modulo below needs.
  std::vector<Utf8VectorCheck> checks{nullptr};
  for (const Utf8VectorKernel& kernel : Utf8VectorChecks()) checks.push_back(kernel.function);
  for (const Case& c : kCases) {
    for (size_t size = 1; size <= std::max<size_t>(c.input.size(), 1); ++size) {
      // With three kernels, size 4 takes the null entry and size 5 the first kernel.
      Utf8Scan seen(checks[size % checks.size()]);
      for (std::string_view piece : precomma_test::Pieces(c.input, size)) seen.Feed(piece);
      seen.Finish();
      EXPECT_EQ(c.mark, seen.mark()) << c.input << " in pieces of " << size;
      EXPECT_EQ(c.invalid_line, seen.invalid_line()) << c.input << " in pieces of " << size;
      EXPECT_EQ(c.multibyte_line, seen.multibyte_line()) << c.input << " in pieces of " << size;
    }
  }
}

TEST(Utf8ScanTest, BlocksAndBytesAgreeOnAnyInput) {
  const std::vector<Utf8VectorKernel> checks = Utf8VectorChecks();
  if (checks.empty()) GTEST_SKIP() << "this build or processor checks UTF-8 a byte at a time";
  std::minstd_rand random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): repeatable
  for (int run = 0; run < 3000; ++run) {
    const std::string input = precomma_test::RandomUtf8(random, random() % 400, run % 3 == 0);
    const Utf8Scan bytes = Seen(input, nullptr, random, 1 + random() % 300);
    for (const Utf8VectorKernel& kernel : checks) {
      // Cut anew from the same generator, so agreement must not depend on where pieces end.
      const Utf8Scan blocks = Seen(input, kernel.function, random, 1 + random() % 300);
      ASSERT_EQ(bytes.invalid_line(), blocks.invalid_line())
          << "run " << run << ", " << kernel.name;
      ASSERT_EQ(bytes.multibyte_line(), blocks.multibyte_line())
          << "run " << run << ", " << kernel.name;
      ASSERT_EQ(bytes.multibyte_count(), blocks.multibyte_count())
          << "run " << run << ", " << kernel.name;
    }
  }
}

}  // namespace
}  // namespace precomma
