#include "charset/charset.h"

#include <gtest/gtest.h>

#include <memory>

#include "system/platform.h"
#include "testing/test_helpers.h"

namespace precomma {
namespace {

TEST(CharsetTest, WritesTextInTheCharsetNamed) {
  struct Case {
    std::string text, to, expected;
  };
  const Case cases[] = {
      {"\xe5\xbc\xb7", "SHIFT_JIS", "\x8b\xad"},  // 強
      {"\xe5\xbc\xb7", "shift-jis", "\x8b\xad"},
      {"\xe5\xbc\xb7", "CP932", "\x8b\xad"},
      {"\xe5\xbc\xb7", "932", "\x8b\xad"},
      {"\xe5\xbc\xb7_A", "EUC-JP", "\xb6\xaf_A"},
      {"\xe5\xbc\xb7", "UTF-8", "\xe5\xbc\xb7"},
      {"\xe4\xb8\xad", "GBK", "\xd6\xd0"},  // 中
      {"\xe4\xb8\xad", "BIG5", "\xa4\xa4"},
      {"\xed\x95\x9c", "EUC-KR", "\xc7\xd1"},  // 한
      {"\xc3\xa9", "WINDOWS-1252", "\xe9"},    // é
      {"\xc3\xa9", "1252", "\xe9"},
      {"\xc3\xa9", "ISO-8859-1", "\xe9"},
      {"_A,1", "SHIFT_JIS", "_A,1"},
      {"", "EUC-JP", ""},
      // The Windows code page numbers mean the same on every system.
      {"\xe5\xbc\xb7", "65001", "\xe5\xbc\xb7"},
      {"\xe5\xbc\xb7", "1200", "\x37\x5f"},
      {"\xe5\xbc\xb7", "1201", "\x5f\x37"},
      {"\xf0\x9f\x8e\xa4", "UTF-16LE", "\x3c\xd8\xa4\xdf"},  // 🎤, a surrogate pair
      {"A", "20127", "A"},
      {"\xc3\xa9", "28592", "\xe9"},
#ifndef _WIN32
      // Windows has GB18030 as code page 54936; Wine lacks it.
      {"\xe5\xbc\xb7", "54936", "\x8f\x8a"},
#endif
      {"\xe5\xbc\xb7", "51932", "\xb6\xaf"},
      {"\xe5\xbc\xb7", "sjis", "\x8b\xad"},
      // Names that either system gives these sets.
      {"\xe5\xbc\xb7", "MS932", "\x8b\xad"},
      {"\xe5\xbc\xb7", "CP51932", "\xb6\xaf"},
      {"\xe4\xb8\xad", "GB2312", "\xd6\xd0"},
      {"\xed\x95\x9c", "UHC", "\xc7\xd1"},
      // EUC-JP writes JIS X 0212 in three bytes, half-width katakana in two, everywhere.
      {"\xc3\xa9", "EUC-JP", "\x8f\xab\xb1"},      // é
      {"\xe4\xb8\xaf", "EUC-JP", "\x8f\xb0\xac"},  // 丯
      {"\xef\xbd\xb1", "EUC-JP", "\x8e\xb1"},      // ｱ
  };
  for (const Case& c : cases) {
    const StatusOr<std::string> recoded = Recode(c.text, "UTF-8", c.to);
    ASSERT_TRUE(recoded.ok()) << c.to << ": " << recoded.status().ToString();
    EXPECT_EQ(c.expected, *recoded) << c.to;
  }
}

const std::string kKnown =
    "; known everywhere are UTF-8, SHIFT_JIS, EUC-JP, WINDOWS-1252, ISO-8859-1, GBK, BIG5, "
    "CP949, UTF-16LE, UTF-16BE and Windows code page numbers";
const std::string kShifts =
    ", where a comma or line end may be part of another character; convert INPUT to UTF-8 "
    "first";
const std::string kNotAscii =
    ", where a comma or line end is not the byte it is in ASCII; convert INPUT to UTF-8 first";

TEST(CharsetTest, NotepadsLabelsNameTheSetsTheyMean) {
  const std::pair<const char*, const char*> cases[] = {
      {"ANSI", "932"},
      {"ansi", "932"},
      {"Unicode", "UTF-16LE"},
      {"unicode", "UTF-16LE"},
      {"Unicode big endian", "UTF-16BE"},
      {"UNICODE-BIG-ENDIAN", "UTF-16BE"},
      {"UTF-8 with BOM", "UTF-8"},
      {"utf8withbom", "UTF-8"},
      {"SHIFT_JIS", "SHIFT_JIS"},
      {"Unicodes", "Unicodes"},
  };
  for (const auto& [label, charset] : cases) EXPECT_EQ(charset, FromNotepadLabel(label, "932"));
}

TEST(CharsetTest, TextIsPutInTheFormsThatASetHasOfCharactersItLacks) {
  struct Case {
    std::string text, charset, expected;
  };
  const Case cases[] = {
      // 强 and 长 as Japanese banks write them; 弱 is the same in both.
      {"_\xe5\xbc\xba\xe9\x95\xbf", "SHIFT_JIS", "_\xe5\xbc\xb7\xe9\x95\xb7"},
      {"\xe5\xbc\xb1\xe5\xbc\xba", "BIG5", "\xe5\xbc\xb1\xe5\xbc\xb7"},
      // 強 has its simplified form in GBK, which holds both.
      {"_\xe5\xbc\xb7", "GBK", ""},
      // Nothing to put otherwise, or a character with no other form: no TEXT to advise.
      {"_\xe5\xbc\xb7", "SHIFT_JIS", ""},
      {"_\xe5\xbc\xba\xc2\xa5", "SHIFT_JIS", ""},
      {"_\xe5\xbc\xba", "UTF-8", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, InOwnForm(c.text, c.charset)) << c.text;
}

TEST(CharsetTest, RefusesWhatCannotBeWritten) {
  struct Case {
    std::string text, from, to, error;
  };
  const Case cases[] = {
      {"_\xe5\xbc\xb7", "UTF-8", "ISO-8859-1",
       "TEXT's \xe5\xbc\xb7 (U+5F37) cannot be written in ISO-8859-1"},
      {"\xe5\xbc\xb7", "UTF-8", "1252",
       "TEXT's \xe5\xbc\xb7 (U+5F37) cannot be written in code page 1252"},
      // ā has no place in Windows-1252, though a "best fit" would make it a.
      {"\xc4\x81", "UTF-8", "WINDOWS-1252",
       "TEXT's \xc4\x81 (U+0101) cannot be written in WINDOWS-1252"},
      {"\xed\x95\x9c", "UTF-8", "SHIFT_JIS",
       "TEXT's \xed\x95\x9c (U+D55C) cannot be written in SHIFT_JIS"},
      // A simplified hanzi that Shift_JIS lacks is named with the form that it has.
      {"_\xe5\xbc\xba", "UTF-8", "SHIFT_JIS",
       "TEXT's \xe5\xbc\xba (U+5F3A) cannot be written in SHIFT_JIS, whose form of it is "
       "\xe5\xbc\xb7 (U+5F37)"},
      {"a\xff", "UTF-8", "SHIFT_JIS", "TEXT is not valid UTF-8"},
      // A private-use character would go in as bytes that no decoder takes for text.
      {"\xee\x80\x80", "UTF-8", "SHIFT_JIS",
       "TEXT's \xee\x80\x80 (U+E000) cannot be written in SHIFT_JIS"},
      {"\xc2\x85", "UTF-8", "WINDOWS-1252",
       "TEXT's \xc2\x85 (U+0085) cannot be written in WINDOWS-1252"},
      // Beyond U+10FFFF, a five-byte form, a surrogate, a long form: no Unicode at all.
      {"\xf4\x90\x80\x80", "UTF-8", "UTF-8", "TEXT is not valid UTF-8"},
      {"\xf8\x88\x80\x80\x80", "UTF-8", "UTF-16LE", "TEXT is not valid UTF-8"},
      {"\xed\xa0\x80", "UTF-8", "UTF-8", "TEXT is not valid UTF-8"},
      {"\xc0\xaf", "UTF-8", "SHIFT_JIS", "TEXT is not valid UTF-8"},
      {"\xe5\xbc", "UTF-8", "UTF-16BE", "TEXT is not valid UTF-8"},
      // A name with a space is no name, whatever a converter makes of it.
      {"a", "UTF-8", "UTF-8 ", "unknown character set 'UTF-8 ', perhaps -e UTF-8" + kKnown},
      // A name misspelt is answered with the one meant.
      {"a", "UTF-8", "ShiftJIS", "unknown character set 'ShiftJIS', perhaps -e SHIFT_JIS" + kKnown},
      {"a", "UTF-8", "CP-494", "unknown character set 'CP-494', perhaps -e CP949" + kKnown},
      {"a", "UTF-8", " ISO-2022-JP", "unknown character set ' ISO-2022-JP'" + kKnown},
      {"a", "UTF-8", "KLINGON", "unknown character set 'KLINGON'" + kKnown},
      {"", "UTF-8", "KLINGON", "unknown character set 'KLINGON'" + kKnown},
      {"a", "KLINGON", "UTF-8", "unknown character set 'KLINGON'" + kKnown},
      // Sets in which a comma or a line end may be part of another character.
      {"a", "UTF-8", "ISO-2022-JP", "cannot rewrite ISO-2022-JP" + kShifts},
      {"a", "UTF-8", "utf-7", "cannot rewrite utf-7" + kShifts},
      {"a", "UTF-8", "50220", "cannot rewrite code page 50220" + kShifts},
      {"a", "UTF-8", "UTF-32", "cannot rewrite UTF-32" + kNotAscii},
      {"a", "UTF-8", "UTF-16",
       "name the byte order, UTF-16LE or UTF-16BE: INPUT has no "
       "byte-order mark to tell"},
      // Never '?' or a look-alike in place of what TEXT says.
      {"\xe5\xbc\xb7", "UTF-8", "ASCII//TRANSLIT",
       "-e takes the name of a character set alone: 'ASCII//TRANSLIT' would write something "
       "other than TEXT"},
  };
  for (const Case& c : cases) {
    const StatusOr<std::string> recoded = Recode(c.text, c.from, c.to);
    EXPECT_EQ(Status::Kind::kRefusal, recoded.status().kind());
    EXPECT_EQ(c.error, recoded.status().ToString());
  }
}

TEST(CharsetTest, LookAlikesAreRefused) {
  // What Shift_JIS holds comes back as itself; what it holds only as another character is
  // refused, on every system alike.
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"\xc2\xa5", ""},              // ¥, which would be a backslash
      {"\xe2\x80\xbe", ""},          // ‾, which would be a tilde
      {"\xe3\x80\x9c", ""},          // 〜, which would be ～
      {"\xef\xbd\x9e", "\x81\x60"},  // ～
      {"\xe2\x88\x92", ""},          // −, which would be －
      {"\xe2\x80\x96", ""},          // ‖, which would be ∥
      {"\xe2\x88\xa5", "\x81\x61"},  // ∥
      {"\xc2\xa2", ""},              // ¢, which would be ￠
      {"\xc2\xa3", ""},              // £
      {"\xc2\xac", ""},              // ¬
      {"\xe2\x91\xa0", "\x87\x40"},  // ①
      {"\xe9\xab\x99", "\xfb\xfc"},  // 髙
  };
  for (const Case& c : cases) {
    const StatusOr<std::string> recoded = Recode(c.text, "UTF-8", "SHIFT_JIS");
    if (c.expected.empty()) {
      EXPECT_EQ("TEXT's " + c.text, recoded.status().ToString().substr(0, 7 + c.text.size()));
    } else {
      ASSERT_TRUE(recoded.ok()) << c.text;
      EXPECT_EQ(c.expected, *recoded) << c.text;
    }
  }
}

#ifndef _WIN32
TEST(CharsetTest, SetsAreJudgedByWhatTheyDo) {
  // ISO-IR-193 is one of iconv's names for UTF-8.
  EXPECT_TRUE(IsUtf8("ISO-IR-193"));
  EXPECT_TRUE(IsUtf8("utf8"));
  EXPECT_FALSE(IsUtf8("EUC-JP"));
  EXPECT_FALSE(LookUpCharset("ISO-IR-193").shifts);
  EXPECT_TRUE(LookUpCharset("ISO-2022-KR").shifts);
  EXPECT_FALSE(LookUpCharset("EUC-KR").shifts);
  EXPECT_FALSE(LookUpCharset("KOI8-R").shifts);
}
#endif

TEST(CharsetTest, NamesThatOnlyOneSystemServesGiveTheNearestElsewhere) {
  for (const auto& [name, nearest] :
       {std::pair{"IBM943", "SHIFT_JIS"}, {"EUC-JP-MS", "EUC-JP"}, {"BIG5-HKSCS", "BIG5"}}) {
    const StatusOr<std::string> recoded = Recode("\xe5\xbc\xb7", "UTF-8", name);  // 強
#ifdef _WIN32
    EXPECT_EQ(std::string("this system has no converter for ") + name + "; -e " + nearest +
                  " names the nearest set that it has",
              recoded.status().ToString());
#else
    ASSERT_TRUE(recoded.ok()) << name << " for " << nearest;
    EXPECT_FALSE(recoded->empty()) << name;
#endif
  }
}

TEST(CharsetTest, MessagesTakeTheCharactersThatTheirSetHolds) {
  EXPECT_EQ("a \x93\xfa ? \x8b\xad", ForMessage("a \xe6\x97\xa5 \xea\xb0\x95 \xe5\xbc\xb7", "932"));
  EXPECT_EQ("\xea\xb0\x95", ForMessage("\xea\xb0\x95", "UTF-8"));
}

TEST(CharsetTest, StreamDecoderFindsTheFirstLineThatDoesNotDecode) {
  struct Case {
    std::string charset, input;
    size_t invalid_line;
  };
  const Case cases[] = {
      {"SHIFT_JIS", "a,\x8b\xad\n\x83\x41,b\n", 0},
      {"SHIFT_JIS", "a,b\n\x8b,\n", 2},  // a lead byte before a comma
      {"SHIFT_JIS", "a,b\nc,\x8b", 2},   // cut short at the end
      {"EUC-JP", "a,\xb6\xaf\n", 0},
      {"EUC-JP", "a\n\n\x8b\xad,b\n", 3},
      // Three bytes for JIS X 0212, two for half-width katakana; a lead byte before a comma
      // is no character, even where Windows' code page 20932 would take it for one.
      {"EUC-JP", "\x8f\xb0\xac,\x8e\xb1\n\xb0,b\n", 2},
      // User-defined bytes decode to private-use characters, and undefined ones to C1
      // controls, on one system and not the other: neither counts as text.
      {"SHIFT_JIS", "a,b\n\xf0\x40,c\n", 2},
      {"GBK", "\xaa\xa1,b\n", 1},
      {"BIG5", "a\n\xfa\x40,b\n", 2},
      {"CP949", "\xc9\xa1,b\n", 1},
      {"WINDOWS-1252", "caf\xe9,b\nx\x81,y\n", 2},
      {"ISO-8859-1", "caf\xe9,b\n\x85,y\n", 2},
  };
  for (const Case& c : cases) {
    // Fed whole, and a byte at a time.
    for (size_t piece : {c.input.size(), size_t{1}}) {
      StreamDecoder decoder(LookUpCharset(c.charset));
      const std::vector<std::string_view> pieces = precomma_test::Pieces(c.input, piece);
      for (size_t i = 0; i < pieces.size(); ++i) decoder.Feed(pieces[i], i + 1 == pieces.size());
      EXPECT_EQ(c.invalid_line, decoder.invalid_line()) << c.charset << " " << c.input;
    }
  }
}

TEST(CharsetTest, StreamDecoderAgreesWithTheConverterOnEveryCharacterOfTwoBytes) {
  // The decoder remembers what each character decodes to; every pair is fed twice, so that
  // both the first answer and the remembered one are checked against a conversion.
  for (const char* charset :
       {"SHIFT_JIS", "GBK", "BIG5", "CP949", "EUC-JP", "EUC-KR", "WINDOWS-1252", "ISO-8859-1"}) {
    const CharsetNames names = LookUpCharset(charset);
    auto remembering = std::make_unique<StreamDecoder>(names);
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
      for (unsigned second = 0; second <= 0x100; ++second) {
        std::string line(1, static_cast<char>(lead));
        if (second <= 0xFF) line += static_cast<char>(second);
        line += '\n';
        const Converted converted = SystemRecode(line, names, LookUpCharset("UTF-8"));
        const bool decodes = converted.outcome == Conversion::kDone &&
                             FindForeign(converted.text) == std::string_view::npos;
        StreamDecoder fresh(names);
        fresh.Feed(line, true);
        ASSERT_EQ(decodes ? 0 : 1, fresh.invalid_line()) << charset << " " << lead << " " << second;
        if (!decodes) continue;
        remembering->Feed(line, false);
        remembering->Feed(line, false);
        ASSERT_EQ(0, remembering->invalid_line()) << charset << " " << lead << " " << second;
      }
    }
  }
}

}  // namespace
}  // namespace precomma
