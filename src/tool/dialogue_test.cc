/*
 * Runs RunDialogue and AreDropped on files laid out on disk, with a console whose answers are
 * scripted. A test writes banks with Bank, scripts the lines in the order in which the questions
 * come, runs the dialogue, then compares the exit status, the bytes on disk and the transcript.
 * For one file the order is TEXT, then replies about missing aliases or the character set where
 * these are asked, and after the last file a line for the closing prompt. A script that runs out
 * acts as the end of the input.
 */
#include "tool/dialogue.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/platform.h"
#include "testing/test_helpers.h"

namespace precomma {
namespace {

using precomma_test::Inserted;
using precomma_test::ReadFile;
using precomma_test::Saved;
using precomma_test::ScopedLocale;
using precomma_test::Utf8Path;
using precomma_test::WriteFile;

/// A console whose user types `lines`, one for each read, and that keeps what was written.
class ScriptedConsole : public Console {
 public:
  // The lines are copied into a deque, as a read takes one from the front; the caller's vector
  // stays whole, so a test can still look at `c.answers` after the run.
  explicit ScriptedConsole(const std::vector<std::string>& lines)
      : lines_(lines.begin(), lines.end()) {}

  std::optional<std::string> ReadLine() override {
    // Counted before the check, so a read past the script's end counts too.
    ++reads_;
    // No value is the end of the input; an empty string is Enter alone. The dialogue may treat the
    // two differently, so a script must not mix them up.
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  // Appended with nothing between, so a message written in pieces is still found whole, and an
  // earlier offset in the transcript means written earlier.
  void Write(const std::string& utf8) override { written_ += utf8; }

  const std::string& written() const { return written_; }
  /// The lines that were typed but never read.
  size_t unread() const { return lines_.size(); }
  // Tells what unread() cannot: with the script used up, unread() stays 0 however many more reads
  // follow.
  size_t reads() const { return reads_; }

 private:
  std::deque<std::string> lines_;
  std::string written_;
  size_t reads_ = 0;
};

/// A pitch folder's settings in UTF-8, of two entries.
const std::string kKana =
    "_\xe3\x81\x82.wav=- \xe3\x81\x82,50,120,-400,80,20\r\n"
    "_\xe3\x81\x84.wav=- \xe3\x81\x84,48,118,-390,78,20\r\n";
/// 強, a TEXT beyond ASCII.
const std::string kStrong = "\xe5\xbc\xb7";

class DialogueTest : public precomma_test::ScratchDirTest {
 protected:
  /// `folder`/oto.ini, made with `bytes`; its name as the dialogue is given it.
  static std::string Bank(const std::string& folder, const std::string& bytes) {
    // Makes missing parents too, as for bank/A3/deeper, and accepts a folder that exists, so a
    // loop may call Bank again for the same one.
    precomma_test::fs::create_directories(Utf8Path(folder));
    std::string file = folder + "/oto.ini";
    WriteFile(Utf8Path(file), bytes);
    return file;
  }

  /// `folder` and `name` as the dialogue joins them, with the system's separator.
  static std::string In(const std::string& folder, const std::string& name) {
    // The last of the separators is the one that the program itself joins paths with, so the
    // expected text also fits a system that does not use the slash there.
    return folder + PathSeparators().back() + name;
  }

  /// Whether `text` holds `part`, saying what it holds where it does not.
  static ::testing::AssertionResult Holds(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << part << "\" in:\n" << text;
  }
};

TEST_F(DialogueTest, ADoubleClickSaysHowToUseItAndWaitsForEnter) {
  ScriptedConsole console({""});
  EXPECT_EQ(0, RunDialogue({}, console));
  EXPECT_TRUE(Holds(console.written(), "Drop an oto.ini, or a bank's folder, on precomma.exe"));
  EXPECT_TRUE(Holds(console.written(), "  precomma -i -b oto.ini _C4\n"));
  // The prompt must come last: text written after it would appear when the user has already been
  // told to close the window.
  EXPECT_TRUE(console.written().ends_with("Press Enter to close this window.\n"));
  // With no read the window would close before the text could be read; a second one would need
  // another Enter.
  EXPECT_EQ(1u, console.reads());
}

TEST_F(DialogueTest, AFileIsShownAskedForAndRewrittenWithABackup) {
  const std::string file = Bank("C4", kKana);
  // TEXT first, then Enter for the closing prompt. TEXT differs from the folder's name, so the
  // example _C4 in the transcript cannot come from what was typed.
  ScriptedConsole console({"_" + kStrong, ""});
  EXPECT_EQ(0, RunDialogue({file}, console));
  EXPECT_EQ(Inserted(kKana, "_" + kStrong), ReadFile(Utf8Path(file)));
  // The backup holds the bytes from before the rewrite. Its suffix is looked up through
  // SIMPLE_BACKUP_SUFFIX, so the "~" here relies on that variable not naming another.
  EXPECT_EQ(kKana, ReadFile(Utf8Path(file + "~")));
  const std::string& said = console.written();
  // The folder's name is the example, on the first alias as it reads.
  EXPECT_TRUE(Holds(said,
                    "C4/oto.ini\n  with _C4, its first alias - \xe3\x81\x82 becomes - "
                    "\xe3\x81\x82_C4\n"));
  EXPECT_TRUE(
      Holds(said, "TEXT to add to every alias of C4/oto.ini (Enter alone skips the file): "));
  EXPECT_TRUE(Holds(
      said, "C4/oto.ini: 2 aliases now end with _" + kStrong + "; the old file is C4/oto.ini~\n"));
  EXPECT_TRUE(Holds(said, "Files rewritten: 1, skipped: 0, refused: 0.\n"));
  EXPECT_TRUE(said.ends_with("Press Enter to close this window.\n"));
  EXPECT_EQ(0u, console.unread());
}

TEST_F(DialogueTest, SeveralFilesAreAskedInTurnAndEnterAloneSkipsOne) {
  const std::vector<std::string> files = {Bank("A3", kKana), Bank("C4", kKana), Bank("F4", kKana)};
  // One line for each file, in the order dropped, and one for the closing prompt; the empty second
  // line skips C4.
  ScriptedConsole console({"_A3", "", "_F4", ""});
  EXPECT_EQ(0, RunDialogue(files, console));
  EXPECT_EQ(Inserted(kKana, "_A3"), ReadFile(Utf8Path(files[0])));
  EXPECT_EQ(kKana, ReadFile(Utf8Path(files[1])));
  // A skipped file gets no backup either, as nothing replaces it.
  EXPECT_FALSE(Exists(files[1] + "~"));
  EXPECT_EQ(Inserted(kKana, "_F4"), ReadFile(Utf8Path(files[2])));
  const std::string& said = console.written();
  EXPECT_LT(said.find("alias of A3/oto.ini"), said.find("alias of C4/oto.ini"));
  EXPECT_LT(said.find("alias of C4/oto.ini"), said.find("alias of F4/oto.ini"));
  EXPECT_TRUE(Holds(said, "Files rewritten: 2, skipped: 1, refused: 0.\n"));
}

TEST_F(DialogueTest, AFolderStandsForItsOtoIniAndThoseOfItsFolders) {
  Bank("bank", kKana);
  // F4 is made before A3, so that the order of creation cannot pass for the order of names checked
  // below.
  Bank("bank/F4", kKana);
  Bank("bank/A3", kKana);
  // A folder without an oto.ini is passed over: it takes no answer from the script and is not
  // counted as skipped.
  precomma_test::fs::create_directories("bank/notes");
  Bank("bank/A3/deeper", kKana);
  ScriptedConsole console({"_bank", "_A3", "_F4", ""});
  EXPECT_EQ(0, RunDialogue({"bank"}, console));
  EXPECT_EQ(Inserted(kKana, "_bank"), ReadFile("bank/oto.ini"));
  EXPECT_EQ(Inserted(kKana, "_A3"), ReadFile("bank/A3/oto.ini"));
  EXPECT_EQ(Inserted(kKana, "_F4"), ReadFile("bank/F4/oto.ini"));
  // One level down only.
  EXPECT_EQ(kKana, ReadFile("bank/A3/deeper/oto.ini"));
  const std::string& said = console.written();
  // Each question names the folder; the folders in order of their names.
  const size_t a3 = said.find("alias of " + In("A3", "oto.ini"));
  // With "alias of " right before it, the name must start at the file's own folder:
  // bank/A3/oto.ini is asked for as A3's oto.ini, without the bank before it.
  EXPECT_LT(said.find("alias of " + In("bank", "oto.ini")), a3);
  EXPECT_LT(a3, said.find("alias of " + In("F4", "oto.ini")));
  EXPECT_TRUE(Holds(said, "with _A3, its first alias"));
  EXPECT_TRUE(Holds(said, "Files rewritten: 3, skipped: 0, refused: 0.\n"));
}

TEST_F(DialogueTest, EntriesWithoutAnAliasAreNamedAfterTheirFilesUnlessTheUserSaysNo) {
  const std::string bank = "a.wav=,1,2\r\nb.wav=b,3,4\r\nc.wav=,5,6\r\n";
  struct Case {
    // TEXT, the reply about the aliases, and another reply where the first is not understood. No
    // line is left for the closing prompt, which meets the end of the input.
    std::vector<std::string> answers;
    std::string expected;
  };
  // Yes puts the file's name without its extension before TEXT, so a.wav gets a_C4; no leaves TEXT
  // alone, _C4. Enter alone counts as yes.
  const Case cases[] = {
      {{"_C4", ""}, "a.wav=a_C4,1,2\r\nb.wav=b_C4,3,4\r\nc.wav=c_C4,5,6\r\n"},
      {{"_C4", "Y"}, "a.wav=a_C4,1,2\r\nb.wav=b_C4,3,4\r\nc.wav=c_C4,5,6\r\n"},
      // Full-width, as an input method types them.
      {{"_C4", "\xef\xbd\x99"}, "a.wav=a_C4,1,2\r\nb.wav=b_C4,3,4\r\nc.wav=c_C4,5,6\r\n"},
      {{"_C4", " \xef\xbd\x8e "}, "a.wav=_C4,1,2\r\nb.wav=b_C4,3,4\r\nc.wav=_C4,5,6\r\n"},
      // The keys y and n in a Korean input method's Hangul mode: ㅛ, ㅜ.
      {{"_C4", "\xe3\x85\x9b"}, "a.wav=a_C4,1,2\r\nb.wav=b_C4,3,4\r\nc.wav=c_C4,5,6\r\n"},
      {{"_C4", "\xe3\x85\x9c"}, "a.wav=_C4,1,2\r\nb.wav=b_C4,3,4\r\nc.wav=_C4,5,6\r\n"},
      {{"_C4", "maybe", "no"}, "a.wav=_C4,1,2\r\nb.wav=b_C4,3,4\r\nc.wav=_C4,5,6\r\n"},
  };
  for (const Case& c : cases) {
    // Written afresh for each case: the last round's file has aliases that already end with _C4,
    // and a second run on it would be refused.
    const std::string file = Bank("C4", bank);
    ScriptedConsole console(c.answers);
    EXPECT_EQ(0, RunDialogue({file}, console));
    EXPECT_EQ(c.expected, ReadFile(Utf8Path(file))) << c.answers[1];
    const std::string& said = console.written();
    EXPECT_TRUE(Holds(said,
                      "2 entries have no alias (the first on line 1). UTAU names such an "
                      "entry after its file; without that, each gets TEXT alone as its "
                      "alias. Name them after their files, as -a does? [Y/n] "));
    // Three answers mark the case where "maybe" is neither yes nor no, so the question must come
    // again with the reminder.
    EXPECT_EQ(c.answers.size() == 3, said.find("Type y for yes or n for no.") != std::string::npos);
    // Said "no", the run says what -a would have made of them, as the command line does.
    EXPECT_EQ(c.expected.starts_with("a.wav=_"),
              said.find("each got TEXT alone") != std::string::npos);
    EXPECT_EQ(0u, console.unread());
  }
}

TEST_F(DialogueTest, ACharacterSetThatTheBytesCannotTellIsPickedByItsNumber) {
  // cppcheck-suppress unreadVariable
  const ScopedLocale locale("C.UTF-8");
  // A romaji bank with one kanji, 日 twice, in Shift_JIS: too little to take a set on.
  const std::string utf8 = precomma_test::VoiceBank(precomma_test::syllables::kRomaji, 8, 5) +
                           "\xe6\x97\xa5.wav=- \xe6\x97\xa5,1,2\r\n";
  const std::string vague = Saved(utf8, "SHIFT_JIS");
  struct Case {
    // TEXT, the number picked from the list, and Enter for the closing prompt; 99 is beyond the
    // list and takes one more line. TEXT is beyond ASCII, so its bytes depend on the set picked.
    std::vector<std::string> answers;
    bool written;
    bool reasked;
  };
  const Case cases[] = {
      // Full-width digits, as an input method types them.
      {{kStrong, "\xef\xbc\x91", ""}, true, false},
      {{kStrong, "1", ""}, true, false},
      {{kStrong, "99", "1", ""}, true, true},
      {{kStrong, "", ""}, false, false},
  };
  for (const Case& c : cases) {
    const std::string file = Bank("C4", vague);
    ScriptedConsole console(c.answers);
    const int status = RunDialogue({file}, console);
    const std::string& said = console.written();
    // Which sets are offered, and in what order, depends on the system; the answers above count on
    // SHIFT_JIS being number 1.
    if (said.find("1. SHIFT_JIS") == std::string::npos) {
      GTEST_SKIP() << "the system's set reads the bank otherwise:\n" << said;
    }
    EXPECT_TRUE(Holds(said,
                      "C4/oto.ini does not show its character set; its first line beyond "
                      "ASCII reads, in the sets it may be in:\n"));
    // The line as it reads in Shift_JIS.
    EXPECT_TRUE(Holds(said, "\xe6\x97\xa5.wav=- \xe6\x97\xa5,1,2\n"));
    EXPECT_EQ(0, status);
    // TEXT must go in as Shift_JIS bytes, not as the UTF-8 that was typed; where Enter alone skips
    // the file, its bytes stay as they were.
    EXPECT_EQ(c.written ? Saved(Inserted(utf8, kStrong), "SHIFT_JIS") : vague,
              ReadFile(Utf8Path(file)));
    EXPECT_EQ(c.written, Exists(file + "~"));
    EXPECT_EQ(c.reasked, said.find("Type a number from 1 to") != std::string::npos);
    EXPECT_TRUE(
        Holds(said, c.written ? "Files rewritten: 1, skipped: 0" : "rewritten: 0, skipped: 1"));
    EXPECT_EQ(0u, console.unread());
    // Removes the backup as well: left from a round that wrote, it would make the last case, which
    // must have none, fail.
    precomma_test::fs::remove_all("C4");
  }
}

TEST_F(DialogueTest, TheSetThatARefusalWouldAdviseIsAskedAsYesOrNo) {
  // cppcheck-suppress unreadVariable
  const ScopedLocale locale("C.UTF-8");
  if (precomma_test::AnsiCodePage() == 932) GTEST_SKIP() << "Shift_JIS is the system's own set";
  const std::string utf8 = precomma_test::VoiceBank(precomma_test::syllables::kKanji, 30, 1);
  const std::string japanese = Saved(utf8, "932");
  for (const bool yes : {true, false}) {
    const std::string file = Bank("C4", japanese);
    // Enter alone means yes here, the capital Y, whereas at the question for TEXT it skips the
    // file. An "n" skips the file and leaves its bytes alone.
    ScriptedConsole console({kStrong, yes ? "" : "n", ""});
    EXPECT_EQ(0, RunDialogue({file}, console));
    const std::string& said = console.written();
    EXPECT_TRUE(Holds(said,
                      "C4/oto.ini does not show its character set for certain; it looks "
                      "like SHIFT_JIS, in which it reads: "));
    EXPECT_TRUE(Holds(said, "Write TEXT in SHIFT_JIS? [Y/n] "));
    EXPECT_EQ(yes ? Saved(Inserted(utf8, kStrong), "932") : japanese, ReadFile(Utf8Path(file)));
    EXPECT_EQ(0u, console.unread());
    precomma_test::fs::remove_all("C4");
  }
}

TEST_F(DialogueTest, AFileThatFailsIsSaidAsTheCommandLineSaysItAndTheOthersGoOn) {
  // A folder where its bank's file is expected, and a second run, which is refused.
  precomma_test::fs::create_directories("A3/oto.ini");
  const std::string twice = Bank("F4", Inserted(kKana, "_F4"));
  const std::string file = Bank("C4", kKana);
  // Three files but two TEXTs: A3/oto.ini is a folder and fails before TEXT is asked for, so _C4
  // goes to the second file and _F4 to the third.
  ScriptedConsole console({"_C4", "_F4", ""});
  // The worst file decides: the rewrite of C4 counts 0 and a refusal 2, so a later success or a
  // lesser failure does not lower the status.
  EXPECT_EQ(2, RunDialogue({"A3/oto.ini", file, twice}, console));
  const std::string& said = console.written();
  EXPECT_TRUE(Holds(said, "precomma: A3/oto.ini: is a directory\n"));
  EXPECT_TRUE(Holds(said,
                    "precomma: F4/oto.ini: every alias already ends with _F4 (run twice?); "
                    "nothing changed"));
  EXPECT_EQ(Inserted(kKana, "_C4"), ReadFile(Utf8Path(file)));
  EXPECT_EQ(Inserted(kKana, "_F4"), ReadFile(Utf8Path(twice)));
  EXPECT_FALSE(Exists(twice + "~"));
  // "refused" counts the folder as well as the second run, so the three counts add up to the files
  // dropped.
  EXPECT_TRUE(Holds(said, "Files rewritten: 1, skipped: 0, refused: 2.\n"));
}

TEST_F(DialogueTest, TheEndOfTheInputSkipsWhatIsLeft) {
  const std::vector<std::string> files = {Bank("A3", kKana), Bank("C4", kKana)};
  // Nothing is left for C4's question or the closing prompt. The end of the input must count as a
  // skip, with status 0, and not make the dialogue ask again.
  ScriptedConsole console({"_A3"});
  EXPECT_EQ(0, RunDialogue(files, console));
  EXPECT_EQ(Inserted(kKana, "_A3"), ReadFile(Utf8Path(files[0])));
  EXPECT_EQ(kKana, ReadFile(Utf8Path(files[1])));
  EXPECT_TRUE(Holds(console.written(), "Files rewritten: 1, skipped: 1, refused: 0.\n"));
}

TEST_F(DialogueTest, OnlyNamesOfFilesAndFoldersAreWhatExplorerDrops) {
  // AreDropped looks at the disk, so the names in the cases must exist for the expected true to
  // hold.
  Bank("C4", kKana);
  struct Case {
    std::vector<std::string> values;
    // Runs parallel to `values`: one entry for each argument, empty where the argument could be
    // read. In the last case the name exists, and the fault alone rules it out.
    std::vector<std::string> faults;
    bool dropped;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{"C4/oto.ini"}, {""}, true},
      {{"C4", "C4/oto.ini"}, {"", ""}, true},
      // A command line: TEXT names no file, an option is no name.
      {{"C4/oto.ini", "_C4"}, {"", ""}, false},
      {{"-i", "C4/oto.ini"}, {"", ""}, false},
      {{"C4/oto.ini", "--help"}, {"", ""}, false},
      {{"C4/oto.ini"}, {"not valid UTF-16"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.dropped, AreDropped({"precomma", c.values, c.faults}))
        << testing::PrintToString(c.values);
  }
}

}  // namespace
}  // namespace precomma
