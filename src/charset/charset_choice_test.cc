#include "charset/charset_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "charset/charset.h"
#include "testing/test_helpers.h"

namespace precomma {
namespace {

using precomma_test::Saved;
using precomma_test::VoiceBank;
using namespace precomma_test::syllables;
using namespace std::string_literals;

struct Family {
  const char* name;
  const std::vector<std::string>* syllables;
  /// The set the bank is saved in.
  const char* charset;
};

const Family kFamilies[] = {
    {"hiragana", &kHiragana, "SHIFT_JIS"},
    {"katakana", &kKatakana, "SHIFT_JIS"},
    {"kanji", &kKanji, "SHIFT_JIS"},
    {"half-width", &kHalfWidth, "SHIFT_JIS"},
    {"CP932's own", &kCp932, "SHIFT_JIS"},
    {"kanji", &kKanji, "EUC-JP"},
    {"simplified", &kSimplified, "GBK"},
    {"traditional", &kTraditional, "BIG5"},
    {"hangul", &kHangul, "CP949"},
    {"UHC's own", &kUhcOnly, "CP949"},
    {"accented Latin", &kLatin, "WINDOWS-1252"},
    {"kanji", &kKanji, "UTF-8"},
};

/// The systems' own sets: Linux's usual locale, and the code pages of Windows in Western
/// Europe, Japan, China, Korea and Taiwan.
const char* const kSystems[] = {"UTF-8", "1252", "932", "936", "949", "950"};

/// TEXT, 強, as the choice takes it.
const std::string kStrong = "_\xE5\xBC\xB7";

Decision DecideFor(const std::string& bytes, const std::string& system,
                   const std::string& named = "", const std::string& text = kStrong) {
  Utf8Scan scan;
  scan.Feed(bytes);
  scan.Finish();
  return Decide(Examine(bytes, true, 0, scan, true, system),
                {"in.txt", named, false, system, text});
}

/// The set that a refusal advises with "add -e SET", or empty.
std::string Advised(const std::string& refusal) {
  const size_t at = refusal.find("add -e ");
  return at == std::string::npos ? "" : refusal.substr(at + 7, refusal.find(':', at) - at - 7);
}

/// The system whose own set is `charset`.
std::string SystemOf(const std::string& charset) {
  return std::to_string(
      LookUpCharset(charset).code_page == 20932 ? 20932 : LookUpCharset(charset).code_page);
}

/// Whether `bank`, saved in `charset`, is taken in that set at the system of that set, and
/// at every system taken in that set or refused with no advice of another: following the
/// advice never damages the file. `what` names the case.
bool WrittenAtHomeAndNeverDamaged(const std::string& bank, const std::string& charset,
                                  const std::string& what) {
  for (const char* system : kSystems) {
    const Decision decision = DecideFor(bank, system);
    std::string where = what;
    where.append(" in ").append(charset).append(", system ").append(system).append(": ");
    if (decision.refusal.empty()) {
      EXPECT_TRUE(SameFamily(decision.charset, charset)) << where << decision.charset;
    } else {
      const std::string advised = Advised(decision.refusal);
      EXPECT_TRUE(advised.empty() || SameFamily(advised, charset)) << where << decision.refusal;
    }
    // Legacy text is not taken for text in two sets.
    EXPECT_EQ(std::string::npos, decision.refusal.find("two character sets"))
        << where << decision.refusal;
  }
  const Decision at_home = DecideFor(bank, charset == "UTF-8" ? "932" : SystemOf(charset));
  return at_home.refusal.empty() && SameFamily(at_home.charset, charset);
}

/// Whether `bank`, saved in `charset`, is written in it at the system of that set, or refused
/// there showing that set first: a character or two is too little to take a set on.
bool WrittenOrShownFirstAtHome(const std::string& bank, const std::string& charset) {
  const Decision decision = DecideFor(bank, SystemOf(charset));
  if (decision.refusal.empty()) return SameFamily(decision.charset, charset);
  const size_t at = decision.refusal.find("\n  -e ");
  return at != std::string::npos && decision.refusal.compare(at + 6, charset.size(), charset) == 0;
}

TEST(CharsetChoiceTest, VoiceBanksAreWrittenAtHomeAndNeverDamaged) {
  // Of ten banks of each size, how many at least are written at the system of their set.
  struct Rate {
    size_t lines;
    int written;
  };
  const Rate rates[] = {{3, 6}, {10, 9}, {30, 9}, {300, 9}};
  for (const Family& family : kFamilies) {
    for (const Rate& rate : rates) {
      int written = 0;
      for (unsigned seed = 0; seed < 10; ++seed) {
        const std::string bank =
            Saved(VoiceBank(*family.syllables, rate.lines, seed * 31 + 7), family.charset);
        ASSERT_FALSE(bank.empty()) << family.name;
        if (WrittenAtHomeAndNeverDamaged(bank, family.charset,
                                         std::to_string(rate.lines) + " lines of " + family.name)) {
          ++written;
        }
      }
      EXPECT_GE(written, rate.written)
          << rate.lines << " lines of " << family.name << " in " << family.charset;
    }
  }
  // Banks in romaji with a line or two in another set, which decode in most sets.
  const std::string romaji = VoiceBank(kRomaji, 8, 1);
  for (const Family& family : kFamilies) {
    for (size_t lines : {1, 2}) {
      const std::string bank =
          romaji + Saved(VoiceBank(*family.syllables, lines, 2), family.charset);
      WrittenAtHomeAndNeverDamaged(
          bank, family.charset, "romaji and " + std::to_string(lines) + " lines of " + family.name);
    }
  }
}

TEST(CharsetChoiceTest, BanksOfTheSystemsOwnSetAreWritten) {
  struct Case {
    const std::vector<std::string>* syllables;
    const char* charset;
    size_t lines;
    const char* system;
  };
  const Case cases[] = {
      {&kKanji, "SHIFT_JIS", 30, "932"}, {&kHiragana, "SHIFT_JIS", 3, "932"},
      {&kKanji, "EUC-JP", 3, "EUC-JP"},  {&kSimplified, "GBK", 30, "936"},
      {&kSimplified, "GBK", 300, "936"}, {&kTraditional, "BIG5", 30, "950"},
      {&kHangul, "CP949", 20, "949"},    {&kLatin, "WINDOWS-1252", 30, "1252"},
      {&kKanji, "UTF-8", 3, "932"},      {&kKanji, "UTF-8", 3, "1252"},
  };
  for (const Case& c : cases) {
    const std::string bank = Saved(VoiceBank(*c.syllables, c.lines, 7), c.charset);
    const Decision decision = DecideFor(bank, c.system);
    EXPECT_EQ("", decision.refusal) << c.charset << " at " << c.system;
    EXPECT_TRUE(SameFamily(decision.charset, c.charset)) << c.charset << " at " << c.system;
  }
}

TEST(CharsetChoiceTest, CommonKanjiOfTheSystemsSetWinOverSyllablesThatKoreanHardlyUses) {
  // A romaji bank's aliases for breath: in CP949, the same bytes are syllables of UHC's own.
  const std::string romaji = VoiceBank(kRomaji, 12, 3);
  for (const std::string& aliases : {"br.wav=\xE6\x81\xAF,1,2\r\n"s,
                                     "br.wav=\xE6\x81\xAF,1,2\r\nin.wav=\xE5\x90\xB8,3,4\r\n"s}) {
    EXPECT_TRUE(WrittenAtHomeAndNeverDamaged(Saved(romaji + aliases, "SHIFT_JIS"), "SHIFT_JIS",
                                             "romaji with " + aliases));
  }
}

/// `romaji` with a line for each of `aliases`.
std::string WithAliases(std::string romaji, const std::vector<std::string>& aliases) {
  for (const std::string& alias : aliases) romaji += "k.wav=" + alias + ",1,2\r\n";
  return romaji;
}

TEST(CharsetChoiceTest, KanjiThatReadAsSyllablesKoreanHardlyUsesOrAsHanjaAreNoKoreanText) {
  // Shift_JIS's kanji are, in CP949, syllables of UHC's own: one, or ten in a long bank, was
  // written in CP949 at 949, and the ten were advised -e CP949 at every other system. A rare
  // one, 籠, is the hanja 遂, which was taken for a Japanese kanji of Korean Windows.
  const std::string romaji = VoiceBank(kRomaji, 90, 5);
  for (const std::vector<std::string>& aliases :
       {std::vector<std::string>{"\xE8\xAC\x84"},  // 謄
        std::vector<std::string>{"\xE7\xB1\xA0"},  // 籠
        std::vector<std::string>{"\xE9\x80\x93", "\xE8\x99\xAB", "\xE5\x8A\xAA", "\xE7\xB5\x84",
                                 "\xE9\x81\xB7", "\xE9\x87\x9C", "\xE8\x82\xAA", "\xE8\xBB\x92",
                                 "\xE8\xB3\x8A", "\xE5\x87\xB8"}}) {  // 逓虫努組遷釜肪軒賊凸
    WrittenAtHomeAndNeverDamaged(Saved(WithAliases(romaji, aliases), "SHIFT_JIS"), "SHIFT_JIS",
                                 std::to_string(aliases.size()) + " kanji aliases");
  }
}

TEST(CharsetChoiceTest, KanjiThatReadAsJapaneseFormsOfGbksAdditionsAreNoChineseText) {
  // 因, 次, 検 and 長 read in GBK as 場, 師, 専 and 挿, characters that GBK adds to GB2312 and
  // Chinese hardly writes, but Japanese does.
  const std::string romaji = VoiceBank(kRomaji, 12, 3);
  for (const char* kanji : {"\xE5\x9B\xA0", "\xE6\xAC\xA1", "\xE6\xA4\x9C", "\xE9\x95\xB7"}) {
    const std::string bank = Saved(WithAliases(romaji, {kanji}), "SHIFT_JIS");
    WrittenAtHomeAndNeverDamaged(bank, "SHIFT_JIS", "romaji with "s + kanji);
    EXPECT_TRUE(WrittenOrShownFirstAtHome(bank, "SHIFT_JIS")) << kanji;
  }
  // Hanzi that Chinese writes, and Japanese too, are no such characters: a pinyin bank's
  // 知性 in GBK, or 直納 in Big5, is never written in Shift_JIS.
  const std::string pinyin = "ya.wav=ya,1,2\r\nzhixing.wav=\xE7\x9F\xA5\xE6\x80\xA7,3,4\r\n";
  WrittenAtHomeAndNeverDamaged(Saved(pinyin, "GBK"), "GBK", "pinyin with 知性");
  WrittenAtHomeAndNeverDamaged(Saved("zhina.wav=\xE7\x9B\xB4\xE7\xB4\x8D,1,2\r\n", "BIG5"), "BIG5",
                               "直納");
}

TEST(CharsetChoiceTest, ARareKanjiIsNoEvidenceForTheLettersItReadsAsInWindows1252) {
  // 諧 and 彙 read in Windows-1252 as æ~ and œb, which were written in it at 1252.
  const std::string romaji = VoiceBank(kRomaji, 12, 3);
  for (const char* kanji : {"\xE8\xAB\xA7", "\xE5\xBD\x99"}) {
    WrittenAtHomeAndNeverDamaged(Saved(WithAliases(romaji, {kanji}), "SHIFT_JIS"), "SHIFT_JIS",
                                 "romaji with "s + kanji);
  }
}

TEST(CharsetChoiceTest, CharactersBeyondAsciiStandingAloneAreNoWesternWord) {
  // 弱, 歌 and 語 read in Windows-1252 as Žã, ‰Ì and Œê, alone as an alias: the words of the
  // Latin languages have ASCII letters among their accented ones. 冒, 疑 and 端 read as a sign
  // and an ASCII one (–`, ‹^, ’[), which no Western name holds.
  const std::string romaji = VoiceBank(kRomaji, 12, 3);
  const std::vector<std::string> kanji = {"\xE5\xBC\xB1", "\xE6\xAD\x8C", "\xE8\xAA\x9E",
                                          "\xE5\x86\x92", "\xE7\x96\x91", "\xE7\xAB\xAF"};
  for (const std::string& one : kanji) {
    const std::string bank = Saved(WithAliases(romaji, {one}), "SHIFT_JIS");
    WrittenAtHomeAndNeverDamaged(bank, "SHIFT_JIS", "romaji with " + one);
    EXPECT_TRUE(WrittenOrShownFirstAtHome(bank, "SHIFT_JIS")) << one;
  }
  EXPECT_TRUE(WrittenAtHomeAndNeverDamaged(Saved(WithAliases(romaji, kanji), "SHIFT_JIS"),
                                           "SHIFT_JIS", "romaji with 弱歌語冒疑端"));
  // The few words that are so, French çà and Icelandic þú, are never taken for another set;
  // alone in a bank, they are refused even at 1252.
  for (const char* word : {"\xC3\xA7\xC3\xA0", "\xC3\xBE\xC3\xBA"}) {
    WrittenAtHomeAndNeverDamaged(Saved(WithAliases(romaji, {word}), "WINDOWS-1252"), "WINDOWS-1252",
                                 "romaji with "s + word);
  }
}

TEST(CharsetChoiceTest, ASignOfShiftJisBeforeALetterIsNoLatinWord) {
  // An English bank's ARPAsing aliases with ・ (81 45) before a phoneme: its second byte is E,
  // but 0x81 is no letter of Windows-1252, so no accented letter of a Latin word either.
  std::string bank;
  for (const char* phoneme : {"iy", "ah", "uw", "eh", "aa", "k", "s", "t", "n", "m", "r", "l"}) {
    bank += "ah_"s + phoneme + ".wav=ah \xE3\x83\xBB" + phoneme + "A3,50,120,-400,80,20\r\n";
  }
  EXPECT_TRUE(
      WrittenAtHomeAndNeverDamaged(Saved(bank, "SHIFT_JIS"), "SHIFT_JIS", "ARPAsing with ・"));
}

TEST(CharsetChoiceTest, BanksOfRealShapesAreWrittenAtHomeAndNeverDamaged) {
  // A romaji bank saved in GBK with breath aliases: 息 is CF A2, also valid UTF-8 (the Coptic
  // Ϣ), and a hundred lines of it were written in UTF-8 at every system.
  std::string breaths = VoiceBank(kRomaji, 100, 4);
  for (int n = 1; n <= 10; ++n) {
    breaths += "br" + std::to_string(n) + ".wav=\xE6\x81\xAF" + std::to_string(n) + ",1,2\r\n";
  }
  // Upper-case Western words, whose accented capitals are half-width katakana in Shift_JIS.
  std::string upper = VoiceBank(kRomaji, 8, 2);
  for (const char* word : {"\xC3\x96\xC3\x84", "\xC3\x89T\xC3\x89",
                           "\xC3\x9C"
                           "BER",
                           "A\xC3\x87\xC3\x83O"}) {
    upper += "u.wav="s + word + ",1,2\r\n";
  }
  // A Japanese bank of kana that a Chinese maker saved in GBK, with breath aliases.
  std::string kana = VoiceBank(kHiragana, 30, 5);
  for (const char* n : {"1", "2"}) kana += "br"s + n + ".wav=\xE6\x81\xAF" + n + ",1,2\r\n";
  for (const auto& [bank, charset, what] : {std::tuple{upper, "WINDOWS-1252", "upper-case words"},
                                            std::tuple{kana, "GBK", "kana with breaths"}}) {
    EXPECT_TRUE(WrittenAtHomeAndNeverDamaged(Saved(bank, charset), charset, what));
  }
  // Its one word beyond ASCII, however often, is shown rather than taken.
  WrittenAtHomeAndNeverDamaged(Saved(breaths, "GBK"), "GBK", "romaji with breaths");
  EXPECT_TRUE(WrittenOrShownFirstAtHome(Saved(breaths, "GBK"), "GBK"));
  // Two lines of hanzi in GBK read in CP949 as common hangul: never written there.
  WrittenAtHomeAndNeverDamaged(Saved("\xE5\x95\xAA\xE4\xB9\x90\xE5\x99\xA8.wav=,,,,,\r\n"
                                     "\xE5\x95\xAA.wav=,,,,,\r\n",
                                     "GBK"),
                               "GBK", "啪乐器");
}

TEST(CharsetChoiceTest, AdviceIsACommandThatWorks) {
  // At 936, a Shift_JIS bank is advised -e SHIFT_JIS with the whole command; with TEXT _强,
  // which Shift_JIS has not, that command would fail, and the advice says so instead.
  const std::string bank = Saved(VoiceBank(kHiragana, 30, 7), "SHIFT_JIS");
  Utf8Scan scan;
  scan.Feed(bank);
  scan.Finish();
  const Evidence evidence = Examine(bank, true, 0, scan, true, "936");
  const auto refusal = [&](const std::string& text, const std::string& other) {
    const CommandWithText with_text = [](const std::string& t) { return "-i oto.ini " + t; };
    return Decide(evidence, {"oto.ini", "", false, "936", text, "precomma", "-i oto.ini " + text,
                             other.empty() ? CommandWithText() : with_text})
        .refusal;
  };
  const std::string strong = "_\xE5\xBC\xB7";
  EXPECT_NE(
      std::string::npos,
      refusal(strong, "").find("add -e SHIFT_JIS: precomma -e SHIFT_JIS -i oto.ini " + strong));
  // 强 is 強 in Shift_JIS: the command gives TEXT so.
  const std::string simplified = refusal("_\xE5\xBC\xBA", "known");
  EXPECT_EQ("SHIFT_JIS", Advised(simplified)) << simplified;
  EXPECT_NE(std::string::npos,
            simplified.find("(U+5F3A) cannot be written in SHIFT_JIS, whose form of it is \xE5\xBC"
                            "\xB7 (U+5F37); with it: precomma -e SHIFT_JIS -i oto.ini " +
                            strong))
      << simplified;
  // A character that the set has in no form leaves the user to choose another TEXT.
  const std::string yen = refusal("_\xC2\xA5", "known");
  EXPECT_NE(std::string::npos, yen.find("give it a TEXT that SHIFT_JIS can hold")) << yen;
  EXPECT_EQ(std::string::npos, yen.find("precomma -e")) << yen;
}

TEST(CharsetChoiceTest, KanaSavedInAChineseOrKoreanSetAreJapaneseText) {
  // GB2312's kana have EUC-JP's very bytes: the system decides between the two, and elsewhere
  // both are named with TEXT's bytes in each, never one alone.
  const std::string gbk = Saved(VoiceBank(kHiragana, 40, 3), "GBK");
  for (const char* system : kSystems) {
    const Decision decision = DecideFor(gbk, system);
    if (std::string(system) == "936") {
      EXPECT_EQ("", decision.refusal);
      EXPECT_TRUE(SameFamily(decision.charset, "GBK")) << decision.charset;
      continue;
    }
    EXPECT_EQ("", Advised(decision.refusal)) << system << ": " << decision.refusal;
    EXPECT_NE(std::string::npos, decision.refusal.find("reads alike in "))
        << system << ": " << decision.refusal;
    EXPECT_NE(std::string::npos, decision.refusal.find("-e GBK     TEXT as 5F 8F 8A"))
        << decision.refusal;
    EXPECT_NE(std::string::npos, decision.refusal.find("-e EUC-JP  TEXT as 5F B6 AF"))
        << decision.refusal;
  }
  // Where both write TEXT as the same bytes, the choice cannot matter.
  const Decision kana_text = DecideFor(gbk, "932", "", "_\xE3\x81\x82");
  EXPECT_TRUE(Advised(kana_text.refusal) == "GBK" || Advised(kana_text.refusal) == "EUC-JP")
      << kana_text.refusal;
  // KS X 1001's kana are CP949's alone.
  const std::string cp949 = Saved(VoiceBank(kKatakana, 40, 3), "CP949");
  EXPECT_EQ("", DecideFor(cp949, "949").refusal);
  EXPECT_TRUE(SameFamily(DecideFor(cp949, "949").charset, "CP949"));
}

/// 啊, 八 and 波, each an alias and its file's name.
const std::string kHanziNames =
    "\xE5\x95\x8A.wav=- \xE5\x95\x8A,1\r\n\xE5\x85\xAB.wav=- \xE5\x85\xAB,2\r\n"
    "\xE6\xB3\xA2.wav=- \xE6\xB3\xA2,3\r\n";

TEST(CharsetChoiceTest, ScriptsThatShareBytesAreNotTakenForEachOther) {
  struct Case {
    std::string bank;
    const char* charset;
    const char* system;
  };
  // GBK's commonest hanzi are CP949's commonest hangul, byte for byte, and an alias that
  // repeats its file's name, or a line that repeats another, is no more evidence than the
  // alias alone; an accented capital and the letter after it are a GBK or Big5 pair; a quote
  // that opens a word with an accented letter is the commonest kanji in Shift_JIS, and Dutch's
  // apostrophe before a letter (’t) is a kanji too.
  const Case cases[] = {
      {Saved("a.wav=\xE5\x95\x8A,1\r\nb.wav=\xE5\x85\xAB,2\r\nc.wav=\xE6\xB3\xA2,3\r\n", "GBK"),
       "GBK", "949"},
      {Saved(kHanziNames, "GBK"), "GBK", "949"},
      {Saved(kHanziNames + kHanziNames + kHanziNames + kHanziNames + kHanziNames, "GBK"), "GBK",
       "949"},
      {Saved("e.wav=\xC3\x89"
             "COLE,1\r\na.wav=\xC3\x85"
             "NGSTR\xC3\x96M,2\r\n"
             "m.wav=MA\xC3\x91"
             "ANA,3\r\nf.wav=FOR\xC3\x8A"
             "T,4\r\n",
             "WINDOWS-1252"),
       "WINDOWS-1252", "936"},
      {Saved("a.wav=\xE2\x80\x9C\xC3\xBAltimo,1,2\r\nb.wav=b,3,4\r\n", "WINDOWS-1252"),
       "WINDOWS-1252", "932"},
      {Saved("t.wav=\xE2\x80\x99t Hooft,1,2\r\ns.wav=\xE2\x80\x99s-Hertogenbosch,3,4\r\n",
             "WINDOWS-1252"),
       "WINDOWS-1252", "932"},
  };
  for (const Case& c : cases) {
    for (const char* system : kSystems) {
      const Decision decision = DecideFor(c.bank, system);
      const std::string advised = Advised(decision.refusal);
      if (decision.refusal.empty()) {
        EXPECT_TRUE(SameFamily(decision.charset, c.charset)) << system << ": " << decision.charset;
      } else {
        EXPECT_TRUE(advised.empty() || SameFamily(advised, c.charset))
            << system << ": " << decision.refusal;
      }
    }
    EXPECT_NE("", DecideFor(c.bank, c.system).refusal) << c.charset << " at " << c.system;
  }
}

TEST(CharsetChoiceTest, AFileInTwoSetsIsSaidToBeSo) {
  const std::string utf8 = VoiceBank(kKanji, 20, 1);
  const std::string sjis = Saved(VoiceBank(kHiragana, 20, 2), "SHIFT_JIS");
  const std::string latin1 = "caf\xe9.wav=- caf\xe9,1,2\r\n";
  struct Case {
    std::string bytes;
    std::string refusal;
  };
  const Case cases[] = {
      {utf8 + latin1,
       "in two character sets: line 1 is UTF-8, line 21 is not; save it in one "
       "first"},
      {latin1 + utf8,
       "in two character sets: line 2 is UTF-8, line 1 is not; save it in one "
       "first"},
      {sjis + utf8,
       "in two character sets: line 21 is UTF-8, line 1 is not; save it in one "
       "first"},
  };
  for (const Case& c : cases) {
    for (const char* system : kSystems) {
      EXPECT_EQ(c.refusal, DecideFor(c.bytes, system).refusal) << system;
    }
  }
}

TEST(CharsetChoiceTest, TheSetsThatARefusalAdvisesOrListsAreOfferedAsItShowsThem) {
  const std::string japanese = Saved(VoiceBank(kKanji, 30, 1), "SHIFT_JIS");
  // A romaji bank with one kanji, 日 twice: too little to take a set on.
  const std::string vague =
      VoiceBank(kRomaji, 8, 5) + Saved("\xe6\x97\xa5.wav=- \xe6\x97\xa5,1,2\r\n", "SHIFT_JIS");
  const std::string two_sets = VoiceBank(kKanji, 20, 1) + "caf\xe9.wav=- caf\xe9,1,2\r\n";
  struct Case {
    std::string bytes;
    const char* system;
    /// Whether the refusal advises one set alone, lists some, or offers none to choose.
    enum { kAdvised, kListed, kNone } offered;
  };
  const Case cases[] = {
      {japanese, "UTF-8", Case::kAdvised},
      {japanese, "936", Case::kAdvised},
      {vague, "UTF-8", Case::kListed},
      {vague, "1252", Case::kListed},
      // Taken: nothing to choose.
      {japanese, "932", Case::kNone},
      // Refused for what no set mends.
      {two_sets, "UTF-8", Case::kNone},
  };
  for (const Case& c : cases) {
    const Decision decision = DecideFor(c.bytes, c.system);
    const CharsetOffers& offers = decision.offers;
    EXPECT_EQ(c.offered == Case::kAdvised, offers.advised) << c.system << ": " << decision.refusal;
    EXPECT_EQ(c.offered == Case::kNone, offers.sets.empty())
        << c.system << ": " << decision.refusal;
    if (offers.advised) {
      ASSERT_EQ(1u, offers.sets.size());
      EXPECT_EQ(offers.sets[0].charset, Advised(decision.refusal)) << decision.refusal;
      EXPECT_FALSE(offers.sets[0].line.empty());
      continue;
    }
    // Each set offered is one that the refusal lists, with its line as the listing shows it.
    size_t listed = 0;
    for (size_t at = decision.refusal.find("\n  -e "); at != std::string::npos;
         at = decision.refusal.find("\n  -e ", at + 1)) {
      ++listed;
    }
    EXPECT_EQ(listed, offers.sets.size()) << decision.refusal;
    for (const CharsetOffer& offer : offers.sets) {
      const size_t at = decision.refusal.find("\n  -e " + offer.charset + " ");
      ASSERT_NE(std::string::npos, at) << offer.charset << " in " << decision.refusal;
      const size_t line = decision.refusal.find_first_not_of(' ', at + 7 + offer.charset.size());
      EXPECT_EQ(offer.line, decision.refusal.substr(line, offer.line.size())) << decision.refusal;
    }
  }
}

TEST(CharsetChoiceTest, ARefusalShowsTheLineAsItReadsNeverAsATerminalWouldObeyIt) {
  // An escape sequence, a bell and a carriage return around Shift_JIS.
  const std::string line = "\x1b]0;x\x07\x93\xfa,e\rb\r\n";
  const std::string refusal = DecideFor(line, "UTF-8").refusal;
  ASSERT_NE(std::string::npos, refusal.find("line 1 reads")) << refusal;
  EXPECT_NE(std::string::npos, refusal.find("\xef\xbf\xbd]0;x\xef\xbf\xbd\xe6\x97\xa5,e\xef\xbf\xbd"
                                            "b"))
      << refusal;
  for (const char c : refusal) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
}

TEST(CharsetChoiceTest, UnmarkedUtf16IsToldByItsNulBytes) {
  const std::u16string bank =
      u"\u3042.wav=- \u3042,1200,300,-600,100,50\r\n"
      u"\u4E00.wav=- \u4E00,1201,301,-601,101,51\r\n";
  // Mixed bytes, some beyond ASCII, with three NUL bytes at even offsets.
  std::string noise;
  for (size_t i = 0; i < 49; ++i) noise.push_back(static_cast<char>(0x41 + i * 37 % 190));
  for (size_t at : {4, 20, 36}) noise[at] = '\0';
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {precomma_test::Utf16(bank), "UTF-16LE"},
      {precomma_test::Utf16(bank, true), "UTF-16BE"},
      // Three NUL bytes at even offsets in 49 bytes: no UTF-16.
      {noise, ""},
      {"a\0b,c\n"s, ""},
  };
  for (const Case& c : cases) {
    Utf8Scan scan;
    scan.Feed(c.bytes);
    EXPECT_EQ(c.expected, Examine(c.bytes, true, 0, scan, false, "UTF-8").unmarked_utf16);
  }
}

}  // namespace
}  // namespace precomma
