/*
 * Checks DetectCharset on banks built from syllables of several scripts and saved in known
 * character sets, at sizes from 3 to 1000 lines.
 */
#include "charset/charset_detector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "charset/charset.h"
#include "testing/test_helpers.h"

namespace precomma {
namespace {

using precomma_test::Saved;
using precomma_test::VoiceBank;
using namespace precomma_test::syllables;

TEST(CharsetDetectorTest, TellsVoiceBanksApart) {
  struct Case {
    const std::vector<std::string>* syllables;
    const char* charset;
    /// What the detector names it, from how many lines on.
    const char* detected;
    size_t from;
  };
  const Case cases[] = {
      {&kHiragana, "SHIFT_JIS", "SHIFT_JIS", 3},
      {&kKatakana, "SHIFT_JIS", "SHIFT_JIS", 3},
      {&kKanji, "SHIFT_JIS", "SHIFT_JIS", 3},
      {&kHiragana, "EUC-JP", "EUC-JP", 3},
      {&kKatakana, "EUC-JP", "EUC-JP", 3},
      {&kKanji, "EUC-JP", "EUC-JP", 3},
      {&kHiragana, "UTF-8", "UTF-8", 3},
      {&kKanji, "UTF-8", "UTF-8", 3},
      {&kLatin, "WINDOWS-1252", "WINDOWS-1252", 3},
      {&kHangul, "CP949", "CP949", 3},
      // GB18030 holds GBK.
      {&kSimplified, "GBK", "GB18030", 10},
      {&kTraditional, "BIG5", "BIG5", 10},
  };
  for (const Case& c : cases) {
    for (size_t lines : {3, 10, 50, 500, 1000}) {
      // A case with `from` 10, as BIG5, skips the bank of 3 lines and is checked at 10, 50, 500
      // and 1000.
      if (lines < c.from) continue;
      const std::string bank =
          Saved(VoiceBank(*c.syllables, lines, static_cast<unsigned>(lines)), c.charset);
      // An empty bank would tell nothing about the detector, so the test stops here.
      ASSERT_FALSE(bank.empty()) << c.charset;
      const std::string detected = DetectCharset(bank);
      // Code pages are compared, not names, so another spelling of the same set passes. The answer
      // is held against `detected`, not `charset`.
      EXPECT_EQ(LookUpCharset(c.detected).code_page, LookUpCharset(detected).code_page)
          << lines << " lines in " << c.charset << " of " << c.syllables->front() << ": taken for "
          << detected;
    }
  }
}

}  // namespace
}  // namespace precomma
