/*
 * Checks DetectCharset on made-up voice banks whose character set is known. Each case builds a
 * bank in UTF-8 from a list of syllables, recodes it to the set under test and hands the bytes to
 * the detector. The banks grow from 3 to 1000 lines, since a statistical detector has less to go
 * on in a short one.
 */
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
  const std::vector<std::string> hanzi = {"强", "弱", "长", "高", "歌", "音", "声", "息",
                                          "春", "夏", "秋", "冬", "山", "水", "火", "木"};
  // The same words as in hanzi, but with the traditional forms 強, 長 and 聲: BIG5 has no 长, so the
  // simplified list could not be written in it.
  const std::vector<std::string> traditional = {"強", "弱", "長", "高", "歌", "音", "聲", "息",
                                                "春", "夏", "秋", "冬", "山", "水", "火", "木"};
  const std::vector<std::string> hangul = {"가", "나", "다", "라", "마", "바", "사", "아",
                                           "자", "차", "카", "타", "파", "하", "강", "음"};
  struct Case {
    const std::vector<std::string>* syllables;
    const char* charset;
    /// What the detector names it, from how many lines on.
    const char* detected;
    size_t from;
  };
  const Case cases[] = {
      {&hiragana, "SHIFT_JIS", "SHIFT_JIS", 3},
      {&katakana, "SHIFT_JIS", "SHIFT_JIS", 3},
      {&kanji, "SHIFT_JIS", "SHIFT_JIS", 3},
      {&hiragana, "EUC-JP", "EUC-JP", 3},
      {&katakana, "EUC-JP", "EUC-JP", 3},
      {&kanji, "EUC-JP", "EUC-JP", 3},
      {&hiragana, "UTF-8", "UTF-8", 3},
      {&kanji, "UTF-8", "UTF-8", 3},
      {&latin, "WINDOWS-1252", "WINDOWS-1252", 3},
      {&hangul, "CP949", "CP949", 3},
      // GB18030 holds GBK.
      {&hanzi, "GBK", "GB18030", 10},
      {&traditional, "BIG5", "BIG5", 10},
  };
  for (const Case& c : cases) {
    for (size_t lines : {3, 10, 50, 500, 1000}) {
      // A case with 10 here leaves out the bank of 3 lines and runs the other four sizes.
      if (lines < c.from) continue;
      Recoded bank =
          Recode(VoiceBank(*c.syllables, lines, static_cast<unsigned>(lines)), "UTF-8", c.charset);
      // Stops the test where the bank cannot be written in the set, before the detector is asked
      // about it.
      ASSERT_EQ("", bank.error);
      const std::string detected = DetectCharset(bank.text);
      // Code pages are compared, not names, so two names of one set count as equal. GBK and
      // GB18030 stay apart, as 936 and 54936: the GBK case passes only if the detector answers
      // with the larger set.
      EXPECT_EQ(LookUpCharset(c.detected).code_page, LookUpCharset(detected).code_page)
          << lines << " lines in " << c.charset << " of " << c.syllables->front() << ": taken for "
          << detected;
    }
  }
}

}  // namespace
}  // namespace precomma
