#include "charset_detector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "charset.h"
#include "test_helpers.h"

namespace precomma {
namespace {

using precomma_test::VoiceBank;

TEST(CharsetDetectorTest, TellsVoiceBanksApart) {
  const std::vector<std::string> hiragana = {"あ", "い", "う", "え", "お", "か", "き", "く",
                                             "さ", "し", "た", "ち", "な", "に", "は", "ま",
                                             "や", "ら", "り", "わ", "ん", "が", "じ", "きゃ"};
  const std::vector<std::string> katakana = {"ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク",
                                             "サ", "シ", "タ", "チ", "ナ", "ニ", "ハ", "マ",
                                             "ヤ", "ラ", "リ", "ワ", "ン", "ガ", "ジ", "キャ"};
  // Kanji among kana, as in the aliases of a real voice bank.
  const std::vector<std::string> kanji = {"声", "強", "弱", "息", "長", "高", "歌", "音",
                                          "あ", "い", "う", "か", "さ", "な", "ま", "ん"};
  const std::vector<std::string> latin = {"café",  "été",   "garçon", "über",  "schön", "niño",
                                          "señor", "crème", "déjà",   "année", "forêt", "mañana"};
  struct Case {
    const std::vector<std::string>* syllables;
    const char* charset;
  };
  const Case cases[] = {
      {&hiragana, "SHIFT_JIS"}, {&katakana, "SHIFT_JIS"}, {&kanji, "SHIFT_JIS"},
      {&hiragana, "EUC-JP"},    {&katakana, "EUC-JP"},    {&kanji, "EUC-JP"},
      {&hiragana, "UTF-8"},     {&kanji, "UTF-8"},        {&latin, "WINDOWS-1252"},
  };
  for (const Case& c : cases) {
    for (size_t lines : {3, 10, 50, 500, 1000}) {
      Recoded bank =
          Recode(VoiceBank(*c.syllables, lines, static_cast<unsigned>(lines)), "UTF-8", c.charset);
      ASSERT_EQ("", bank.error);
      const std::string detected = DetectCharset(bank.text);
      const unsigned expected = LookUpCharset(c.charset).code_page;
      const unsigned found = LookUpCharset(detected).code_page;
      EXPECT_EQ(expected, found) << lines << " lines in " << c.charset << " of "
                                 << c.syllables->front() << ": taken for " << detected;
    }
  }
}

}  // namespace
}  // namespace precomma
