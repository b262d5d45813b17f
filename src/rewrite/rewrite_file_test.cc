#include "rewrite/rewrite_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/test_helpers.h"

namespace precomma {
namespace {

using precomma_test::ReadFile;
using precomma_test::Saved;
using precomma_test::ScratchDirTest;
using precomma_test::Utf16;
using precomma_test::WriteFile;

using namespace std::string_literals;

const std::string kStrong = "\xe5\xbc\xb7";  // 強, as TEXT arrives
const std::string kStrongSjis = "\x8b\xad";
const std::string kSun = "\xe6\x97\xa5";  // 日
// A voice bank's first lines, in UTF-8, and with TEXT 強 inserted.
const std::string kKanaBank =
    "\xe3\x81\x82\xe3\x81\x8b.wav=- \xe3\x81\x82\xe3\x81\x8b,1,2,3\r\n"   // あか
    "\xe3\x81\x95\xe3\x81\x97.wav=- \xe3\x81\x95\xe3\x81\x97,4,5,6\r\n"   // さし
    "\xe3\x81\x9f\xe3\x81\xa1.wav=- \xe3\x81\x9f\xe3\x81\xa1,7,8,9\r\n";  // たち
const std::string kKanaBankStrong =
    "\xe3\x81\x82\xe3\x81\x8b.wav=- \xe3\x81\x82\xe3\x81\x8b\xe5\xbc\xb7,1,2,3\r\n"
    "\xe3\x81\x95\xe3\x81\x97.wav=- \xe3\x81\x95\xe3\x81\x97\xe5\xbc\xb7,4,5,6\r\n"
    "\xe3\x81\x9f\xe3\x81\xa1.wav=- \xe3\x81\x9f\xe3\x81\xa1\xe5\xbc\xb7,7,8,9\r\n";
const std::string kEucBank = Saved(kKanaBank, "EUC-JP");
const std::string kSjisBank = Saved(kKanaBank, "SHIFT_JIS");
const std::string kHangul = "\xea\xb0\x95";  // 강
const std::string kLatinBank = "caf\xe9.wav=- caf\xe9,1\r\nd\xe9j\xe0.wav=- for\xeat,2\r\n";
const std::string kLatinBankAcute =
    "caf\xe9.wav=- caf\xe9\xe9,1\r\nd\xe9j\xe0.wav=- for\xeat\xe9,2\r\n";
const std::string kSun8 = kSun + kSun + kSun + kSun + kSun + kSun + kSun + kSun;
const std::string kSunSjis = "\x93\xfa";
const std::string kBom = "\xef\xbb\xbf";
const std::string kNotUtf8 = ": not UTF-8 (line ";
/// How a refusal shows a line that reads as 日 in Shift_JIS, and less likely in CP949 and GBK
/// but where `alone`, at the system of Shift_JIS, with TEXT's bytes in each where `bytes`.
std::string SjisLine(const std::string& line, const std::string& rest = ",b", bool bytes = true,
                     bool alone = false) {
  const auto shown = [&](const char* set, const char* reads, const char* text) {
    return std::string("\n  -e ") + set + reads + rest + (bytes ? text : "");
  };
  return "; " + (line.empty() ? "the first such line" : "line " + line) +
         " reads, in the sets it may be in:" +
         shown("SHIFT_JIS  ", "\xe6\x97\xa5", "  (TEXT as 8B AD)") +
         (alone ? ""
                : shown("CP949      ", "\xeb\xb3\xb7", "  (cannot hold TEXT)") +
                      shown("GBK        ", "\xe6\x93\x94", "  (TEXT as 8F 8A)")) +
         "\nname the one it was saved in with -e";
}
const std::string kLeaveOut = "; leave out -e to write TEXT in the file's own";

class RewriteFileTest : public ScratchDirTest {
 protected:
  /// Rewrites `input` into out.txt with TEXT given in UTF-8; returns the output, or the
  /// refusal or failure, naming the input in.txt.
  std::string Rewrite(const std::string& input, const std::string& text, const std::string& named,
                      const std::string& fallback) {
    WriteFile("in.txt", input);
    WriteFile("out.txt", "old output\n");
    StatusOr<std::unique_ptr<CharsetGuard>> guard =
        CharsetGuard::Make(text, "UTF-8", named, fallback);
    if (!guard.ok()) return guard.status().ToString();
    Status status = RewriteFile("in.txt", "out.txt", **guard).status();
    if (!status.ok()) {
      EXPECT_EQ("old output\n", ReadFile("out.txt"));
      return status.ToString();
    }
    return ReadFile("out.txt");
  }
};

TEST_F(RewriteFileTest, TextTakesTheInputsOwnCharacterSet) {
  struct Case {
    std::string input, text, named, fallback, expected;
  };
  const Case cases[] = {
      // Without -e: what the input shows, else the system's set.
      {"a,b\n", kStrong, "", "UTF-8", "a" + kStrong + ",b\n"},
      {"a,b\n", kStrong, "", "932", "a" + kStrongSjis + ",b\n"},
      // One character, of valid UTF-8 or of the system's set, is too little to take a set on:
      // the line is shown as it reads.
      {kSun + ",b\n", kStrong, "", "932",
       "in.txt: too few characters beyond ASCII to tell UTF-8 from other sets, and nothing shows "
       "it to be in code page 932, the system's character set; line 1 reads, in the sets it may "
       "be in:\n  -e UTF-8  \xe6\x97\xa5,b  (TEXT as E5 BC B7)\nname the one it was saved in "
       "with -e"},
      {kBom + "a,b\n", kStrong, "", "932", kBom + "a" + kStrong + ",b\n"},
      // Bytes that decode in the system's set are no evidence that they are in it.
      {kSunSjis + ",b\n", kStrong, "", "932",
       "in.txt" + kNotUtf8 +
           "1), and nothing shows it to be in code page 932, the system's "
           "character set" +
           SjisLine("1", ",b", true, true)},
      {kSunSjis + ",b\n", kStrong, "", "UTF-8", "in.txt" + kNotUtf8 + "1)" + SjisLine("1")},
      {"a,b\n" + kSunSjis + ",c\n", kStrong, "", "UTF-8",
       "in.txt" + kNotUtf8 + "2)" + SjisLine("2", ",c")},
      {kSunSjis + ",b\n", "_A", "", "UTF-8", kSunSjis + "_A,b\n"},
      {kLatinBank, "\xc3\xa9", "", "1252", kLatinBankAcute},
      // Where one set alone makes text of it, even a word shows it.
      {"caf\xe9,1\n", "\xc3\xa9", "", "1252", "caf\xe9\xe9,1\n"},
      {"a,b\n", kStrong, "", "1252",
       "TEXT's " + kStrong +
           " (U+5F37) cannot be written in code page 1252, the system's character set; in.txt is "
           "plain ASCII, and -e UTF-8 writes TEXT in UTF-8"},
      {kSunSjis + ",b\n", kStrong, "", "1252",
       "in.txt: not UTF-8 (line 1), and nothing shows it to be in code page 1252, the system's "
       "character set; line 1 reads, in the sets it may be in:\n  -e SHIFT_JIS     \xe6\x97\xa5,b  "
       "(TEXT as 8B AD)\n  -e CP949         \xeb\xb3\xb7,b  (cannot hold TEXT)\n  -e GBK           "
       "\xe6\x93\x94,b  (TEXT as 8F 8A)\n  -e WINDOWS-1252  \xe2\x80\x9c\xc3\xba,b  (cannot hold "
       "TEXT)\nname the one it was saved in with -e"},
      // Kana have the same bytes in EUC-JP and GBK: neither is advised alone, and TEXT's bytes
      // in each are shown.
      {kEucBank, kStrong, "", "932",
       "in.txt" + kNotUtf8 +
           "1), and nothing shows it to be in code page 932, the system's character set; it "
           "reads alike in GBK and EUC-JP, and its bytes cannot tell which it was saved in:\n"
           "  -e GBK     TEXT as 8F 8A, as Chinese (Simplified) Windows saves it\n"
           "  -e EUC-JP  TEXT as B6 AF, as Japanese Unix saves it\n"
           "name with -e the set of the system the bank was made on"},
      // At the system of one of them, that one.
      {kEucBank, kStrong, "", "936", Saved(kKanaBankStrong, "GBK")},
      {kSjisBank, kHangul, "", "932",
       "TEXT's " + kHangul +
           " (U+AC15) cannot be written in code page 932, the system's character set, in which "
           "in.txt is written"},
      // Advice that TEXT would fail in says so: é is no character of Shift_JIS.
      {kSjisBank, "\xc3\xa9", "", "1252",
       "in.txt: it looks like SHIFT_JIS, not code page 1252, the system's character set: add -e "
       "SHIFT_JIS: TEXT's \xc3\xa9 (U+00E9) cannot be written in SHIFT_JIS; give it a TEXT that "
       "SHIFT_JIS can hold"},
      {kSjisBank, kStrong, "", "UTF-8",
       "in.txt: not UTF-8 (line 1); it looks like SHIFT_JIS: add -e SHIFT_JIS"},
      {kSjisBank, kStrong, "", "932", Saved(kKanaBankStrong, "SHIFT_JIS")},
      // A file in two sets is said to be so, wherever its system.
      {kKanaBank + "caf\xe9,1\n", kStrong, "", "1252",
       "in.txt: in two character sets: line 1 is UTF-8, line 4 is not; save it in one first"},
      {kSjisBank + kKanaBank + kKanaBank, kStrong, "", "932",
       "in.txt: in two character sets: line 4 is UTF-8, line 1 is not; save it in one first"},
      // Layouts that no rewrite byte by byte can serve, whatever TEXT is.
      {"a,\x1b$B0,\x1b(B\n", "_A", "", "UTF-8",
       "in.txt: ISO-2022 (line 1 holds an escape sequence), where a comma may be part of another "
       "character; convert it to UTF-8 first"},
      {Utf16(u"a.wav,b\nc,d\n"), "_A", "", "UTF-8",
       "in.txt: UTF-16LE without a byte-order mark (a NUL byte in every ASCII character); name it "
       "with -e "
       "UTF-16LE"},
      {Utf16(u"a.wav,b\n", true), "_A", "", "UTF-8",
       "in.txt: UTF-16BE without a byte-order mark (a NUL byte in every ASCII character); name it "
       "with -e "
       "UTF-16BE"},
      {"a\0b,c\n"s, "_A", "", "UTF-8", "a\0b_A,c\n"s},
      {Utf16(u"\uFEFFa.wav=\u7D2C,1\r\n\u672C,\u4E0A\n"), "_A", "", "UTF-8",
       Utf16(u"\uFEFFa.wav=\u7D2C_A,1\r\n\u672C_A,\u4E0A\n")},
      {Utf16(u"\uFEFFk,v\n", true) + "\x41", kStrong, "", "932",
       Utf16(u"\uFEFFk\u5F37,v\n", true) + "\x41"},
      {"\xff\xfe\0\0k\0\0\0,\0\0\0"s, "_A", "", "UTF-8",
       "in.txt: UTF-32 (it starts with a byte-order mark), which precomma cannot rewrite; save it "
       "as UTF-8 or UTF-16 first"},
      // With -e: the set named, where the input does not show another.
      {kSunSjis + ",b\n", kStrong, "SHIFT_JIS", "UTF-8", kSunSjis + kStrongSjis + ",b\n"},
      {kSjisBank, kStrong, "SHIFT_JIS", "936", Saved(kKanaBankStrong, "SHIFT_JIS")},
      // Kana of Shift_JIS decode in GBK and CP949 too, as rare hanzi and syllables: a set named
      // that reads them as no text is told from the one that reads them as kana.
      {kSjisBank, kStrong, "GBK", "936",
       "in.txt: it looks like SHIFT_JIS, not GBK, in which it reads as no text: name it with -e "
       "SHIFT_JIS"},
      {kSjisBank, kHangul, "CP949", "949",
       "in.txt: it looks like SHIFT_JIS, not CP949, in which it reads as no text: name it with -e "
       "SHIFT_JIS"},
      // Too few to advise Shift_JIS alone, still too many against CP949: the readings are shown.
      {Saved("\xe3\x81\x82.wav=\xe3\x81\x82,1\n\xe3\x81\x8b.wav=\xe3\x81\x8b,1\n"
             "\xe3\x81\x95.wav=\xe3\x81\x95,1\n",
             "SHIFT_JIS"),
       kHangul, "CP949", "949",
       "in.txt: not CP949, in which it reads as no text; line 1 reads, in the sets it may be in:\n"
       "  -e SHIFT_JIS  \xe3\x81\x82.wav=\xe3\x81\x82,1\nname the one it was saved in with -e"},
      {kSunSjis + ",b\n", kStrong, "UTF-8", "932",
       "in.txt" + kNotUtf8 + "1)" + SjisLine("1", ",b", false, true)},
      {kBom + "a,b\n", kStrong, "SHIFT_JIS", "UTF-8",
       "in.txt: UTF-8 (it starts with a byte-order mark), not SHIFT_JIS" + kLeaveOut},
      // Valid UTF-8 by chance in a few characters leaves -e its say; in many, it does not.
      {kSun + ",b\n", kStrong, "SHIFT_JIS", "UTF-8", kSun + kStrongSjis + ",b\n"},
      {"\xe0\xa0\x83\x41,b\n", kStrong, "SHIFT_JIS", "UTF-8",
       "\xe0\xa0\x83\x41" + kStrongSjis + ",b\n"},
      {kSun8 + ",b\n", kStrong, "SHIFT_JIS", "UTF-8",
       "in.txt: UTF-8 (line 1 holds a character of several bytes), not SHIFT_JIS" + kLeaveOut},
#ifndef _WIN32
      // Every byte must decode in the set named, where that takes TEXT. (Wine's code page
      // 20932 lets an invalid pair through where more bytes follow.)
      {"a,b\n" + kSunSjis + ",b\n", kStrong, "EUC-JP", "UTF-8",
       "in.txt: not EUC-JP (line 2)" + SjisLine("2", ",b", false)},
#endif
      {kBom + "a,b\n", "_A", "SHIFT_JIS", "UTF-8", kBom + "a_A,b\n"},
      {Utf16(u"\uFEFFa,b\n"), "_A", "SHIFT_JIS", "UTF-8",
       "in.txt: UTF-16LE (it starts with a byte-order mark), not SHIFT_JIS" + kLeaveOut},
      {Utf16(u"a,b\n"), "_A", "UTF-16LE", "UTF-8", Utf16(u"a_A,b\n")},
      {Utf16(u"a,b\n", true), kStrong, "1201", "UTF-8", Utf16(u"a\u5F37,b\n", true)},
      {Utf16(u"\uFEFFa,b\n", true), "_A", "UTF-16", "UTF-8", Utf16(u"\uFEFFa_A,b\n", true)},
      {Utf16(u"a,b\n"), "_A", "UTF-16", "UTF-8",
       "in.txt: without a byte-order mark to tell the byte order of UTF-16; name it with -e "
       "UTF-16LE or -e UTF-16BE"},
      // UTF-16 named is checked against the bytes as any other set.
      {kKanaBank + kKanaBank, kStrong, "UTF-16LE", "UTF-8",
       "in.txt: not UTF-16LE (UTF-16 has a NUL byte in every ASCII character, and it has not)" +
           kLeaveOut},
      {"a,b\nc", "_A", "1200", "UTF-8", "in.txt: not code page 1200 (an odd number of bytes)"},
      {Utf16(u"a,b\n"), "_A", "UTF-16BE", "UTF-8",
       "in.txt: UTF-16LE without a byte-order mark (a NUL byte in every ASCII character), not "
       "UTF-16BE; name it with -e UTF-16LE"},
      // A name is letters, digits and a few signs: what a converter reads after a comma is none.
      {"a,b\n", kStrong, "SHIFT_JIS,", "UTF-8",
       "unknown character set 'SHIFT_JIS,', perhaps -e SHIFT_JIS; known everywhere are UTF-8, "
       "SHIFT_JIS, EUC-JP, "
       "WINDOWS-1252, ISO-8859-1, GBK, BIG5, CP949, UTF-16LE, UTF-16BE and Windows code page "
       "numbers"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Rewrite(c.input, c.text, c.named, c.fallback))
        << c.input << " -e " << c.named << ", system " << c.fallback;
  }
}

TEST_F(RewriteFileTest, ContradictionBeyondTheFirstBlockChangesNothing) {
  const std::string ascii(2 << 20, 'a');
  struct Case {
    std::string input, named, fallback, expected;
    std::string text = kStrong;
  };
  const Case cases[] = {
      {ascii + "\n" + kSunSjis + ",b\n", "", "UTF-8", "in.txt" + kNotUtf8 + "2)" + SjisLine("")},
      {ascii + "\n" + kSun + ",b\n", "", "932",
       "in.txt: too few characters beyond ASCII to tell UTF-8 from other sets, and nothing shows "
       "it to be in code page 932, the system's character set; line 2 reads, in the sets it may "
       "be in:\n  -e UTF-8  \xe6\x97\xa5,b  (TEXT as E5 BC B7)\nname the one it was saved in "
       "with -e"},
      {ascii + "\n" + kSun8 + ",b\n", "SHIFT_JIS", "UTF-8",
       "in.txt: UTF-8 (line 2 holds a character of several bytes), not SHIFT_JIS" + kLeaveOut},
      // Plain ASCII so far is no evidence: the first bytes beyond it decide.
      {ascii + "\n" + kSjisBank, "", "932", ascii + "\n" + Saved(kKanaBankStrong, "SHIFT_JIS")},
      {ascii + "\n" + kSjisBank, "", "1252",
       "in.txt: it looks like SHIFT_JIS, not code page 1252, the system's character set: add -e "
       "SHIFT_JIS: TEXT's \xc3\xa9 (U+00E9) cannot be written in SHIFT_JIS; give it a TEXT that "
       "SHIFT_JIS can hold",
       "\xc3\xa9"},
      // What follows a first MiB of ASCII is unknown: no set is advised for it.
      {ascii + "\n" + kSjisBank, "", "1252",
       "TEXT's " + kStrong +
           " (U+5F37) cannot be written in code page 1252, the system's character set; the "
           "first MiB of in.txt is plain ASCII, which shows no set: name its character set with "
           "-e"},
      {ascii + "\n" + kSjisBank + kKanaBank + kKanaBank, "", "932",
       "in.txt: in two character sets: line 5 is UTF-8, line 2 is not; save it in one first"},
      {ascii + "\n\n" + kSun.substr(0, 2), "", "UTF-8",
       "in.txt" + kNotUtf8 + "3); name its character set with -e"},
  };
  for (const Case& c : cases) {
    const std::string rewritten = Rewrite(c.input, c.text, c.named, c.fallback);
    // The whole output only where it is short.
    EXPECT_TRUE(c.expected == rewritten) << rewritten.substr(0, 300);
  }
}

}  // namespace
}  // namespace precomma
