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
  };
  for (const Case& c : cases) {
    Recoded recoded = Recode(c.text, "UTF-8", c.to);
    EXPECT_EQ("", recoded.error) << c.to;
    EXPECT_EQ(c.expected, recoded.text) << c.to;
  }
}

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
      {"a", "UTF-8", "KLINGON", "unknown character set 'KLINGON'"},
      {"", "UTF-8", "KLINGON", "unknown character set 'KLINGON'"},
      {"a", "KLINGON", "UTF-8", "unknown character set 'KLINGON'"},
  };
  for (const Case& c : cases) {
    Recoded recoded = Recode(c.text, c.from, c.to);
    EXPECT_EQ(c.error, recoded.error);
    EXPECT_EQ("", recoded.text);
  }
}

}  // namespace
}  // namespace precomma
