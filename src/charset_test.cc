#include "charset.h"

#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    Recoded recoded = Recode(c.text, "UTF-8", c.to);
    EXPECT_EQ("", recoded.error) << c.to;
    EXPECT_EQ(c.expected, recoded.text) << c.to;
  }
}

const std::string kKnown =
    "; known everywhere are UTF-8, SHIFT_JIS, EUC-JP, WINDOWS-1252, ISO-8859-1, GBK, BIG5, "
    "EUC-KR, UTF-16LE, UTF-16BE and Windows code page numbers";
const std::string kShifts =
    ", where a comma or line end may be part of another character; convert INPUT to UTF-8 "
    "first";
const std::string kNotAscii =
    ", where a comma or line end is not the byte it is in ASCII; convert INPUT to UTF-8 first";

TEST(CharsetTest, RefusesWhatCannotBeWritten) {
  struct Case {
    std::string text, from, to, error;
  };
  const Case cases[] = {
      {"\xe5\xbc\xb7", "UTF-8", "ISO-8859-1", "TEXT cannot be written in ISO-8859-1"},
      {"\xe5\xbc\xb7", "UTF-8", "1252", "TEXT cannot be written in code page 1252"},
      // ā has no place in Windows-1252, though a "best fit" would make it a.
      {"\xc4\x81", "UTF-8", "WINDOWS-1252", "TEXT cannot be written in WINDOWS-1252"},
      {"\xed\x95\x9c", "UTF-8", "SHIFT_JIS", "TEXT cannot be written in SHIFT_JIS"},
      {"a\xff", "UTF-8", "SHIFT_JIS", "TEXT is not valid UTF-8"},
      {"a", "UTF-8", "KLINGON", "unknown character set 'KLINGON'" + kKnown},
      {"", "UTF-8", "KLINGON", "unknown character set 'KLINGON'" + kKnown},
      {"a", "KLINGON", "UTF-8", "unknown character set 'KLINGON'" + kKnown},
      // Sets in which a comma or a line end may be part of another character.
      {"a", "UTF-8", "ISO-2022-JP", "precomma cannot rewrite ISO-2022-JP" + kShifts},
      {"a", "UTF-8", "utf-7", "precomma cannot rewrite utf-7" + kShifts},
      {"a", "UTF-8", "50220", "precomma cannot rewrite code page 50220" + kShifts},
      {"a", "UTF-8", "UTF-32", "precomma cannot rewrite UTF-32" + kNotAscii},
      {"a", "UTF-8", "UTF-16",
       "name the byte order, UTF-16LE or UTF-16BE: INPUT has no "
       "byte-order mark to tell"},
      // Never '?' or a look-alike in place of what TEXT says.
      {"\xe5\xbc\xb7", "UTF-8", "ASCII//TRANSLIT",
       "-e takes the name of a character set alone: 'ASCII//TRANSLIT' would write something "
       "other than TEXT"},
  };
  for (const Case& c : cases) {
    Recoded recoded = Recode(c.text, c.from, c.to);
    EXPECT_EQ(c.error, recoded.error);
    EXPECT_EQ("", recoded.text);
  }
}

}  // namespace
}  // namespace precomma
