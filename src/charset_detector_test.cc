#include "charset_detector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "charset.h"

namespace precomma {
namespace {

/// A voice bank's settings of `lines` lines in UTF-8, with names and aliases made of
/// `syllables`, varied by `seed`.
std::string VoiceBank(const std::vector<std::string>& syllables, size_t lines, unsigned seed) {
  std::minstd_rand random(seed);
  auto word = [&] {
    std::string word;
    for (size_t i = 0, n = 1 + random() % 3; i < n; ++i)
      word += syllables[random() % syllables.size()];
    return word;
  };
  std::string bank;
  for (size_t i = 0; i < lines; ++i) {
    bank += word() + ".wav=- " + word() + "," + std::to_string(random() % 3000) + "," +
            std::to_string(random() % 500) + ",-" + std::to_string(random() % 1000) + "," +
            std::to_string(random() % 300) + "," + std::to_string(random() % 100) + "\r\n";
  }
  return bank;
}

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
  const std::vector<std::string> latin = {"é", "è", "à", "ü",  "ö",  "ñ",  "ç",  "a",
                                          "e", "o", "u", "ra", "lo", "mi", "ta", "ß"};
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
      // A set of one byte a character goes unnamed: TEXT then goes in as the system's.
      const bool multibyte = DiffersInLayout(c.charset, "WINDOWS-1252");
      EXPECT_FALSE((multibyte && detected.empty()) || DiffersInLayout(detected, c.charset))
          << lines << " lines in " << c.charset << " of " << c.syllables->front() << ": taken for "
          << detected;
    }
  }
}

TEST(CharsetDetectorTest, OnlyLayoutsThatDifferMatter) {
  EXPECT_TRUE(DiffersInLayout("SHIFT_JIS", "WINDOWS-1252"));
  EXPECT_TRUE(DiffersInLayout("EUC-JP", "932"));
  EXPECT_TRUE(DiffersInLayout("1252", "EUC-JP"));
  EXPECT_FALSE(DiffersInLayout("SHIFT_JIS", "932"));
  EXPECT_FALSE(DiffersInLayout("WINDOWS-1252", "1252"));
  EXPECT_FALSE(DiffersInLayout("WINDOWS-1252", "ISO-8859-2"));
}

}  // namespace
}  // namespace precomma
