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
      {"_가.wav=- 가나다라 마바사 노래 목소리,1", "CP949", "GBK", Language::kKorean,
       Language::kSimplifiedChinese},
      {"_爱.wav=- 爱人 八百 白杯 北本 包办,1", "GBK", "CP949", Language::kSimplifiedChinese,
       Language::kKorean},
      {"_あ.wav=- あかさた なはまや,1", "SHIFT_JIS", "WINDOWS-1252", Language::kJapanese,
       Language::kLatin},
      {"_あ.wav=- あかさた なはまや,1", "SHIFT_JIS", "GBK", Language::kJapanese,
       Language::kSimplifiedChinese},
      {"m.wav=Müller Jürgen Göthe,1", "WINDOWS-1252", "GBK", Language::kLatin,
       Language::kSimplifiedChinese},
      // Accented capitals among ASCII ones are half-width katakana in Shift_JIS.
      {"c.wav=CAFÉ ÉTÉ SEÑOR ÜBER,1", "WINDOWS-1252", "SHIFT_JIS", Language::kLatin,
       Language::kJapanese},
  };
  for (const Case& c : cases) {
    const std::string other = ReadAs(c.text, c.saved, c.other);
    ASSERT_FALSE(other.empty()) << c.text << " in " << c.other;
    EXPECT_GT(LogLikelihood(c.text, c.own), LogLikelihood(other, c.other_language) + 5)
        << c.text << " read in " << c.other << " as " << other;
  }
}

TEST(LanguageModelTest, AnAliasOfTheKanjiThatBanksUseIsLikelierThanARareOne) {
  // 息 (breath) is the commonest kanji of Japanese banks' aliases; 彙 is rare in any text.
  EXPECT_GT(LogLikelihood("br.wav=\xE6\x81\xAF"
                          "1,1",
                          Language::kJapanese),
            LogLikelihood("br.wav=\xE5\xBD\x99"
                          "1,1",
                          Language::kJapanese) +
                3);
}

TEST(LanguageModelTest, OnlyCharactersBeyondAsciiAndTheirStepsCount) {
  // The same ASCII around the same characters cancels out in any comparison.
  EXPECT_EQ(LogLikelihood("a.wav=,1\n", Language::kJapanese), 0);
  EXPECT_LT(LogLikelihood("a.wav=\xE3\x81\x82,1\n", Language::kJapanese), 0);
  EXPECT_DOUBLE_EQ(LogLikelihood("x=\xE3\x81\x82,1", Language::kJapanese),
                   LogLikelihood("yyyy=\xE3\x81\x82,22", Language::kJapanese));
  EXPECT_EQ(3u, CharactersBeyondAscii("a.wav=\xE3\x81\x82\xE3\x82\xA2\xE6\xBC\xA2,1\n"));
}

TEST(LanguageModelTest, KanaAreWhatJapaneseTextHasAndChineseHasNot) {
  EXPECT_TRUE(HasKana("a=\xE3\x81\x82"));     // あ
  EXPECT_TRUE(HasKana("a=\xEF\xBD\xB1"));     // ｱ, half-width
  EXPECT_FALSE(HasKana("a=\xE6\x81\xAF,1"));  // 息
  EXPECT_FALSE(HasKana("plain"));
}

}  // namespace
}  // namespace precomma
