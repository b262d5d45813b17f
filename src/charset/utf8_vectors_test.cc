/*
 * Holds every vector kernel that Utf8VectorChecks returns to the answers of Utf8Scan, which reads
 * the same input a byte at a time. Kernel and scan must agree on whether the input is valid and,
 * where it is, on its line ends and characters of several bytes. Both tests size their input to a
 * multiple of kUtf8VectorBlock.
 */
#include "charset/utf8_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "charset/utf8_scan.h"
#include "testing/test_helpers.h"

namespace precomma {
namespace {

/// What the check a byte at a time finds in `input`, which ends with a whole character.
struct Verdict {
  bool valid;
  size_t lines;
  size_t multibyte;
};

Verdict ByteCheck(const std::string& input) {
  Utf8Scan bytes(nullptr);
  bytes.Feed(input);
  bytes.Finish();
  return {bytes.invalid_line() == 0,
          static_cast<size_t>(std::count(input.begin(), input.end(), '\n')),
          bytes.multibyte_count()};
}

TEST(Utf8VectorsTest, AgreeWithTheByteCheck) {
  const std::vector<Utf8VectorKernel> checks = Utf8VectorChecks();
  if (checks.empty()) GTEST_SKIP() << "this build or processor checks UTF-8 a byte at a time";
  std::minstd_rand random(11);  // NOLINT(cert-msc32-c,cert-msc51-cpp): repeatable
  for (int run = 0; run < 2000; ++run) {
    // Some inputs run past the 255 vectors after which the counts are added up.
    const size_t length = run % 50 == 0 ? 4000 + random() % 8000 : random() % 300;
    std::string input = precomma_test::RandomUtf8(random, length);
    // This adds from one letter to a whole block of them, the latter where the size is a multiple
    // already. So an 'a' always follows the random part, and a character cut short there is
    // invalid to both checks rather than left open at the end.
    input.append(kUtf8VectorBlock - input.size() % kUtf8VectorBlock, 'a');
    const Verdict expected = ByteCheck(input);
    for (const Utf8VectorKernel& kernel : checks) {
      size_t lines = 0;
      size_t multibyte = 0;
      ASSERT_EQ(expected.valid, kernel.function(input.data(), input.size(), &lines, &multibyte))
          << "run " << run << ", " << kernel.name;
      if (!expected.valid) continue;
      ASSERT_EQ(expected.lines, lines) << "run " << run << ", " << kernel.name;
      ASSERT_EQ(expected.multibyte, multibyte) << "run " << run << ", " << kernel.name;
    }
  }
}

TEST(Utf8VectorsTest, CharacterCutShortByTheEndIsLeftToTheCaller) {
  const std::string ends[] = {"\xc3", "\xe5", "\xe5\xbc", "\xf0", "\xf0\x9f", "\xf0\x9f\x8e"};
  const std::vector<Utf8VectorKernel> checks = Utf8VectorChecks();
  if (checks.empty()) GTEST_SKIP() << "this build or processor checks UTF-8 a byte at a time";
  for (const Utf8VectorKernel& kernel : checks) {
    for (const std::string& end : ends) {
      // The cut character takes the last bytes of the second block: before "\xf0\x9f\x8e", letters
      // fill all but three.
      std::string input(2 * kUtf8VectorBlock - end.size(), 'a');
      input += end;
      size_t lines = 0;
      size_t multibyte = 0;
      EXPECT_TRUE(kernel.function(input.data(), input.size(), &lines, &multibyte))
          << kernel.name << ", " << end.size();
    }
  }
}

}  // namespace
}  // namespace precomma
