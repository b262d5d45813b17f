#include "charset/language_model.h"

#include <gtest/gtest.h>

#include <string>

#include "charset/charset.h"
#include "testing/test_helpers.h"

namespace precomma {
namespace {

using precomma_test::Saved;

/// `utf8` saved in `saved` and read back in `read`, in UTF-8; empty where it does not decode.
std::string ReadAs(const std::string& utf8, const std::string& saved, const std::string& read) {
  const StatusOr<std::string> reading = Recode(Saved(utf8, saved), read, "UTF-8");
  return reading.ok() ? *reading : std::string();
}

TEST(LanguageModelTest, TextReadsLikelierInItsOwnSetThanTheSameBytesInAnother) {
  struct Case {
    const char* text;
    const char* saved;
    const char* other;
    Language own;
    Language other_language;
  };
  const Case cases[] = {
      // KS X 1001's hangul are GB2312's commonest hanzi, byte for byte.
      {"가나다라 마바사 노래 목소리", "CP949", "GBK", Language::kKorean,
       Language::kSimplifiedChinese},
      {"爱人 八百 白杯 北本 包办", "GBK", "CP949", Language::kSimplifiedChinese, Language::kKorean},
      {"強弱 長音 歌聲 高低", "BIG5", "SHIFT_JIS", Language::kTraditionalChinese,
       Language::kJapanese},
      {"あかさた なはまや", "SHIFT_JIS", "WINDOWS-1252", Language::kJapanese, Language::kLatin},
      {"ｱｶｻﾀ ﾅﾊﾏﾔ", "SHIFT_JIS", "WINDOWS-1252", Language::kJapanese, Language::kLatin},
      {"Müller Jürgen Göthe", "WINDOWS-1252", "GBK", Language::kLatin,
       Language::kSimplifiedChinese},
      // Accented capitals among ASCII ones are half-width katakana in Shift_JIS.
      {"CAFÉ ÉTÉ SEÑOR", "WINDOWS-1252", "SHIFT_JIS", Language::kLatin, Language::kJapanese},
  };
  for (const Case& c : cases) {
    const std::string other = ReadAs(c.text, c.saved, c.other);
    ASSERT_FALSE(other.empty()) << c.text << " in " << c.other;
    EXPECT_GT(Read(c.text, c.own).log_sum, Read(other, c.other_language).log_sum + 5)
        << c.text << " read in " << c.other << " as " << other;
  }
}

TEST(LanguageModelTest, CountsCharactersBeyondAsciiAndKana) {
  const Likelihood read = Read("a.wav=あア漢,1\n", Language::kJapanese);
  EXPECT_EQ(3u, read.characters);
  EXPECT_EQ(2u, read.kana);
  EXPECT_LT(read.log_sum, 0);
  EXPECT_EQ(0u, Read("plain ASCII,1\n", Language::kAny).characters);
  EXPECT_EQ(0, Read("", Language::kLatin).PerCharacter());
}

TEST(LanguageModelTest, UnicodeReadingTakesEachCharacterInItsBestLanguage) {
  for (const char* text : {"가나다", "あかさ", "强弱长", "café"}) {
    for (const Language language :
         {Language::kJapanese, Language::kSimplifiedChinese, Language::kKorean, Language::kLatin}) {
      EXPECT_GE(Read(text, Language::kAny).log_sum, Read(text, language).log_sum) << text;
    }
  }
}

}  // namespace
}  // namespace precomma
