// Runs the built precomma in a fresh directory and checks its files, output and exit status,
// the same on every system.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "charset/charset.h"
#include "system/platform.h"
#include "testing/test_helpers.h"

namespace precomma_test {
namespace {

using namespace std::string_literals;

// The s suffix belongs to the whole run of joined literals, so the NUL counts as a byte of the
// string and doesn't end it. The bytes \xff\x80 are not valid UTF-8, yet an ASCII TEXT must pass
// over them without complaint. The long line holds 3 << 20, or 3145728, characters before its
// comma, and the last line has no line end, which the output must not gain.
const std::string kInput =
    "voice_0001.wav=are,2668,194\r\n"
    "no comma here\n"
    "\n"
    "nul\0inside,\x1a\xff\x80\r"
    "\n"s +
    std::string(3 << 20, 'L') + ",long line\n" + "last,no line end";
// TEXT goes before the first comma of a line only: "are,2668,194" becomes "areXY,2668,194", and
// the second comma gets nothing. Lines without a comma, the empty line among them, come out byte
// for byte, each with the line end it had.
const std::string kOutput =
    "voice_0001.wav=areXY,2668,194\r\n"
    "no comma here\n"
    "\n"
    "nul\0insideXY,\x1a\xff\x80\r"
    "\n"s +
    std::string(3 << 20, 'L') + "XY,long line\n" + "lastXY,no line end";

// Names() is compared as a whole set, so a temporary file left behind fails the test just as a
// missing oto.txt does.
TEST_F(PrecommaTest, WritesOtoTxtSilently) {
  WriteFile("in.txt", kInput);
  Result result = Run({"in.txt", "XY"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.out);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(kOutput, ReadFile("oto.txt"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt"}), Names());
}

TEST_F(PrecommaTest, EmptyInputGivesEmptyOtoTxt) {
  WriteFile("in.txt", "");
  EXPECT_EQ(0, Run({"in.txt", "XY"}).status);
  EXPECT_TRUE(fs::exists("oto.txt"));
  EXPECT_EQ("", ReadFile("oto.txt"));
}

// The old output is longer than the new one, so writing over it without cutting it off would leave
// a tail of old text after "aXY,b".
TEST_F(PrecommaTest, ReplacesExistingOtoTxtWhole) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "a much longer old output\nwith two lines\n");
  EXPECT_EQ(0, Run({"in.txt", "XY"}).status);
  EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
}

// Here INPUT is also the default output. A program that emptied oto.txt before it had read all of
// it would lose data, and the 3 MiB line makes a read in one small block unlikely to hide that.
TEST_F(PrecommaTest, RewritesOtoTxtInPlace) {
  WriteFile("oto.txt", kInput);
  EXPECT_EQ(0, Run({"oto.txt", "XY"}).status);
  EXPECT_EQ(kOutput, ReadFile("oto.txt"));
  EXPECT_EQ((std::set<std::string>{"oto.txt"}), Names());
}

// Operands are told apart by position: the first is INPUT, the second TEXT, and each later one is
// named on standard error without changing exit status 0. A lone "-" counts as an operand, while
// -o and -b are still taken as options after it.
TEST_F(PrecommaTest, OptionsStandAnywhereAndExtraOperandsAreIgnoredAloud) {
  WriteFile("in.txt", "a,b\n");
  Result result = Run({"in.txt", "XY", "extra", "-", "-o", "out.txt", "-b"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.out);
  EXPECT_EQ(
      "precomma: ignoring extra operand 'extra'\n"
      "precomma: ignoring extra operand '-'\n",
      result.err);
  EXPECT_EQ("aXY,b\n", ReadFile("out.txt"));
  // A TEXT that starts with a dash comes after "--", and so does anything else.
  result = Run({"--", "in.txt", "-x", "--backup"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("precomma: ignoring extra operand '--backup' (after '--', no word is an option)\n",
            result.err);
  // TEXT is "-x" here, so "a,b" becomes "a-x,b". The same bytes are asked for again after the
  // refused run below, which shows that it left oto.txt alone.
  EXPECT_EQ("a-x,b\n", ReadFile("oto.txt"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt", "out.txt"}), Names());
  // Without it, such a TEXT is an option unknown: nothing is read or written.
  result = Run({"in.txt", "-y"});
  // Exit status 2 stands for a command line that can't be carried out. The message repeats the
  // user's own words with "--" put before them, so that the command can be run as it is shown.
  EXPECT_EQ(2, result.status);
  EXPECT_EQ(
      "precomma: invalid option -- 'y'; a TEXT that starts with '-' goes after '--': " + Program() +
          " -- in.txt -y\nUsage: precomma [OPTION]... INPUT TEXT\n  or:  precomma -i [-b] "
          "[-a] FILE... TEXT\nTry 'precomma --help' for more information.\n",
      result.err);
  EXPECT_EQ("a-x,b\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaTest, InPlaceRewritesInputWithItsBackup) {
  // The maker's command in each pitch folder of a bank.
  for (const char* pitch : {"C4", "A3"}) {
    fs::create_directory(pitch);
    WriteFile(std::string(pitch) + "/oto.ini", "a.wav=a,1\nb.wav=b,2\n");
  }
  for (const char* pitch : {"C4", "A3"}) {
    // Each pitch folder gets its own suffix: for C4, "a,1" becomes "a_C4,1". The backup is the
    // whole file name with "~" after it, in the same folder as the file.
    const std::string ini = std::string(pitch) + "/oto.ini";
    EXPECT_EQ(0, Run({ini, std::string("_") + pitch, "-i", "-b"}).status) << pitch;
    EXPECT_EQ("a.wav=a_" + std::string(pitch) + ",1\nb.wav=b_" + pitch + ",2\n", ReadFile(ini));
    EXPECT_EQ("a.wav=a,1\nb.wav=b,2\n", ReadFile(ini + "~"));
  }
  // No oto.txt is made where the console is.
  EXPECT_EQ((std::set<std::string>{"A3", "C4"}), Names());
  // This run starts from the file as the loop left it, so X lands after _C4. It has no -b, so the
  // backup must still hold the bank from before the first run, not the a_C4 state.
  EXPECT_EQ(0, Run({"--in-place", "C4/oto.ini", "X"}).status);
  EXPECT_EQ("a.wav=a_C4X,1\nb.wav=b_C4X,2\n", ReadFile("C4/oto.ini"));
  EXPECT_EQ("a.wav=a,1\nb.wav=b,2\n", ReadFile("C4/oto.ini~"));
}

TEST_F(PrecommaTest, InPlaceRewritesEveryFileBeforeText) {
  fs::create_directory("C4");
  fs::create_directory("A3");
  WriteFile("C4/oto.ini", "_\xe3\x81\x82.wav=- \xe3\x81\x82,50\n");
  WriteFile("A3/oto.ini", "\xe3\x81\x84.wav=i,48\r\n");
  const Result result = Run({"-i", "-b", "C4/oto.ini", "A3/oto.ini", "_\xe5\xbc\xb7"});
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ("", result.err);
  EXPECT_EQ("_\xe3\x81\x82.wav=- \xe3\x81\x82_\xe5\xbc\xb7,50\n", ReadFile("C4/oto.ini"));
  EXPECT_EQ("\xe3\x81\x84.wav=i_\xe5\xbc\xb7,48\r\n", ReadFile("A3/oto.ini"));
  EXPECT_EQ("_\xe3\x81\x82.wav=- \xe3\x81\x82,50\n", ReadFile("C4/oto.ini~"));
  EXPECT_EQ("\xe3\x81\x84.wav=i,48\r\n", ReadFile("A3/oto.ini~"));
  EXPECT_EQ((std::set<std::string>{"A3", "C4"}), Names());
}

// In each case a good file stands before the bad one, and b.ini must stay as it is too. A program
// that wrote each file as soon as it had checked it would already have changed a.ini when it came
// to the failure.
TEST_F(PrecommaTest, EveryFileIsCheckedBeforeAnyIsChanged) {
  WriteFile("a.ini", "\xe3\x81\x82.wav=a,1\n");
  WriteFile("b.ini", "\xe3\x81\x84.wav=b,1\n");
  // UTF-8, then not: in two sets, on every system.
  WriteFile("mixed.ini", "\xe3\x81\x82.wav=\xe3\x81\x82,1\nb.wav=\x82\xa0,1\n");
  fs::create_directory("dir");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const Case cases[] = {
      {{"-i", "a.ini", "missing.ini", "b.ini", "_X"},
       1,
       "precomma: missing.ini: no such file or directory"},
      {{"-i", "-b", "a.ini", "dir", "b.ini", "_X"}, 1, "precomma: dir: is a directory"},
      {{"-i", "a.ini", "b.ini", "mixed.ini", "_\xe5\xbc\xb7"},
       2,
       "precomma: mixed.ini: not UTF-8 (line 2)"},
  };
  for (const Case& c : cases) {
    const Result result = Run(c.args);
    EXPECT_EQ(c.status, result.status) << c.args[2];
    EXPECT_TRUE(result.err.starts_with(c.err_start)) << result.err;
    EXPECT_EQ("\xe3\x81\x82.wav=a,1\n", ReadFile("a.ini")) << c.args[2];
    EXPECT_EQ("\xe3\x81\x84.wav=b,1\n", ReadFile("b.ini")) << c.args[2];
    // The second case asks for -b, so this also shows that no backup such as "a.ini~" is made
    // before all the files have passed. The extra c.args[2] only labels a failure; it differs from
    // case to case.
    EXPECT_EQ((std::set<std::string>{"a.ini", "b.ini", "dir", "mixed.ini"}), Names()) << c.args[2];
  }
}

// The check before writing can't catch everything, and this test pins what happens then: the bad
// file keeps its old bytes, the files before and after it are still rewritten, and the exit status
// tells of the failure.
TEST_F(PrecommaTest, AFileThatFailsLateLeavesTheOthersAsTheyCameOut) {
  WriteFile("a.ini", "\xe3\x81\x82.wav=a,1\n");
  WriteFile("b.ini", "\xe3\x81\x84.wav=b,1\n");
  // UTF-8 in the first block, which the check reads; a byte that is not, past it.
  const std::string late =
      "\xe3\x81\x82.wav=\xe3\x81\x82,1\n" + Repeated("b.wav=b,1\n", 200000) + "c.wav=\xff,1\n";
  WriteFile("late.ini", late);
  const Result result = Run({"-i", "a.ini", "late.ini", "b.ini", "_\xe5\xbc\xb7"});
  EXPECT_EQ(2, result.status);
  EXPECT_TRUE(result.err.starts_with("precomma: late.ini: not UTF-8 (line 200002)")) << result.err;
  EXPECT_EQ("\xe3\x81\x82.wav=a_\xe5\xbc\xb7,1\n", ReadFile("a.ini"));
  EXPECT_EQ(late, ReadFile("late.ini"));
  EXPECT_EQ("\xe3\x81\x84.wav=b_\xe5\xbc\xb7,1\n", ReadFile("b.ini"));
  EXPECT_EQ((std::set<std::string>{"a.ini", "b.ini", "late.ini"}), Names());
}

// The state carries over from run to run here: oto.ini gains _C4 once, is refused, gains it a
// second time by the command advised, and is then read for oto.txt. The expected strings hold only
// in this order.
TEST_F(PrecommaTest, ASecondRunIsRefusedInPlaceAndNotedOtherwise) {
  // The second entry has an empty alias, so after one run its alias is TEXT alone, and that counts
  // as ending with _C4. The line without a comma has no alias and doesn't keep the file from being
  // seen as already done.
  const std::string first = "a.wav=- a,50\r\nb.wav=,2\nno comma\n";
  const std::string once = "a.wav=- a_C4,50\r\nb.wav=_C4,2\nno comma\n";
  WriteFile("oto.ini", first);
  ASSERT_EQ(0, Run({"-i", "-b", "oto.ini", "_C4"}).status);
  ASSERT_EQ(once, ReadFile("oto.ini"));
  // Run again, the file and the backup of the bank as it was stay.
  Result result = Run({"-i", "-b", "oto.ini", "_C4"});
  EXPECT_EQ(2, result.status);
  EXPECT_EQ(
      "precomma: oto.ini: every alias already ends with _C4 (run twice?); nothing changed; to "
      "add it again: " +
          Program() + " -b -o oto.ini oto.ini _C4\n",
      result.err);
  EXPECT_EQ(once, ReadFile("oto.ini"));
  // A refusal that came after the backup step would have put the once-changed file here, and the
  // bank as it was would be lost.
  EXPECT_EQ(first, ReadFile("oto.ini~"));
  EXPECT_EQ((std::set<std::string>{"oto.ini", "oto.ini~"}), Names());
  // The command it gives adds it all the same.
  result = Run({"-b", "-o", "oto.ini", "oto.ini", "_C4"});
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ("a.wav=- a_C4_C4,50\r\nb.wav=_C4_C4,2\nno comma\n", ReadFile("oto.ini"));
  // Now the backup does move on: it holds the file as it was just before this run, with _C4 once,
  // in place of the first state.
  EXPECT_EQ(once, ReadFile("oto.ini~"));
  // Without -i, a note, and oto.txt as always.
  result = Run({"oto.ini", "_C4"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(
      "precomma: oto.ini: every alias already ends with _C4 (run twice?); oto.txt has it "
      "twice\n",
      result.err);
  // oto.ini already had _C4 twice from the advised command, so the copy in oto.txt has it three
  // times. Without -i the input is not replaced, which is why this run goes through with only a
  // note.
  EXPECT_EQ("a.wav=- a_C4_C4_C4,50\r\nb.wav=_C4_C4_C4,2\nno comma\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaTest, OneAliasWithoutTextIsNoSecondRun) {
  // The first two inputs have one alias with _C4 and one without, in both orders, so looking only
  // at the first or only at the last entry would not do. The last input ends with "_C", which is
  // only a part of TEXT and must not match.
  const std::string cases[] = {
      "a.wav=a_C4,1\nb.wav=b,2\n",
      "a.wav=a,1\nb.wav=b_C4,2\n",
      // No alias at all shows no run.
      "a.wav=,1\n",
      "a.wav=a_C,1\n",
  };
  for (const std::string& input : cases) {
    WriteFile("oto.ini", input);
    // The -a keeps the input "a.wav=,1" silent. Without it, an entry that has no alias brings a
    // note on standard error, and the check for an empty one below would fail.
    const Result result = Run({"-i", "-a", "oto.ini", "_C4"});
    EXPECT_EQ(0, result.status) << input;
    EXPECT_EQ("", result.err) << input;
    EXPECT_NE(input, ReadFile("oto.ini")) << input;
  }
}

// The advice depends on what exists: if INPUT is missing but TEXT names a file, the swapped
// command is given; if neither exists, the folder that was searched is named instead.
TEST_F(PrecommaTest, SwappedOperandsAreNamed) {
  WriteFile("voices.txt", "a,b\n");
  Result result = Run({"_A", "voices.txt"});
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("precomma: _A: no such file or directory (INPUT comes first: " + Program() +
                " voices.txt _A)\n",
            result.err);
  // Every option given goes into the command, and a missing file says where it was looked for.
  EXPECT_EQ("precomma: _A: no such file or directory (INPUT comes first: " + Program() +
                " -b -o out.txt voices.txt _A)\n",
            Run({"-b", "_A", "-o", "out.txt", "voices.txt"}).err);
  EXPECT_EQ("precomma: missing.ini: no such file or directory (looked for in the folder " +
                PathOf(fs::current_path()) + ")\n",
            Run({"missing.ini", "_A"}).err);
  fs::create_directory("C4");
  // The system's own separator is used, since the message repeats the path as it was typed.
  // Joining "" to a path leaves a separator at its end, so for an INPUT with a folder in it the
  // message must show that folder with one; the current folder above is shown without.
  const std::string in_c4 = PathOf(fs::path("C4") / "oto.ini");
  EXPECT_EQ("precomma: " + in_c4 + ": no such file or directory (looked for in the folder " +
                PathOf(fs::current_path() / "C4" / "") + ")\n",
            Run({in_c4, "_A"}).err);
  // A wildcard for folders, which Windows' runtime leaves as it is, is told as such: Windows
  // calls the name invalid, which POSIX systems do not find.
  const std::string wildcard = Run({"-i", "-b", "*/oto.ini", "_A"}).err;
  // Only the start and the end are compared, because the reason in the middle comes from the
  // system and differs between them.
  EXPECT_TRUE(wildcard.starts_with("precomma: */oto.ini: ")) << wildcard;
  EXPECT_TRUE(
      wildcard.ends_with(" (a wildcard stands for names in the last part of a path only, "
                         "as in C4\\*.ini, not for folders: run it in each folder)\n"))
      << wildcard;
  // fs::remove deletes a directory only if it is empty and throws otherwise, so this line also
  // shows that the failed runs put nothing into C4.
  fs::remove("C4");
  EXPECT_EQ((std::set<std::string>{"voices.txt"}), Names());
}

TEST_F(PrecommaTest, EntriesWithoutAnAliasAreNamedAfterTheirFilesWithA) {
  // Two of the three entries have nothing between '=' and the comma. The one in a folder shows
  // which part of a name -a takes: "voice/b.wav" gives "b", without folder and extension. An alias
  // that is there, as in a.wav, stays the same with -a or without.
  const std::string bank = "chen.wav=,0,82\r\na.wav=a,1\r\nvoice/b.wav=,2\r\n";
  WriteFile("oto.ini", bank);
  Result result = Run({"-i", "oto.ini", "_C4"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(
      "precomma: oto.ini: 2 entries have no alias (the first on line 1): each got TEXT alone as "
      "its alias; with -a, the file's name goes before TEXT, as UTAU names such an entry\n",
      result.err);
  EXPECT_EQ("chen.wav=_C4,0,82\r\na.wav=a_C4,1\r\nvoice/b.wav=_C4,2\r\n", ReadFile("oto.ini"));
  WriteFile("oto.ini", bank);
  result = Run({"oto.ini", "_C4", "-i", "--alias-from-file"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  EXPECT_EQ("chen.wav=chen_C4,0,82\r\na.wav=a_C4,1\r\nvoice/b.wav=b_C4,2\r\n", ReadFile("oto.ini"));
  WriteFile("one.ini", "x,1\ny.wav=,2\n");
  EXPECT_EQ(
      "precomma: one.ini: 1 entry has no alias (line 2): it got TEXT alone as its alias; with -a, "
      "the file's name goes before TEXT, as UTAU names such an entry; to name them so, run again "
      "with -a: " +
          Program() + " -a -o - one.ini X\n",
      Run({"-o", "-", "one.ini", "X"}).err);
  // With a backup, the command puts the old file back first; the two run as one line.
  WriteFile("oto.ini", bank);
  // After -i the file on disk already holds _C4 alone as an alias, so adding -a to a second run
  // would find no empty alias to fill. The backup has to go back first, and "&&" keeps the second
  // command from running if the move fails.
  result = Run({"-i", "-b", "oto.ini", "_C4"});
  const std::string again =
      precomma::MoveCommand("oto.ini~", "oto.ini") + " && " + Program() + " -i -b -a oto.ini _C4";
  EXPECT_NE(std::string::npos, result.err.find("; to name them so, put the old file back and run "
                                               "again with -a: " +
                                               again + "\n"))
      << result.err;
}

// The shell has cut "my bank.ini" in two, so "my" arrives as INPUT, "bank.ini" as TEXT and _C4 as
// an extra operand. If the words joined by a space name an existing file, the whole command is
// given; for "your bank.ini", which doesn't exist, only the general hint is.
TEST_F(PrecommaTest, ANameCutInWordsIsToldToBeQuoted) {
  WriteFile("my bank.ini", "a,b\n");
  Result result = Run({"my", "bank.ini", "_C4"});
  EXPECT_EQ(1, result.status);
  const std::string quoted = precomma::QuotedForShell("my bank.ini");
  EXPECT_EQ(
      "precomma: ignoring extra operand '_C4'\nprecomma: my: no such file or directory (a name "
      "with spaces goes in quotes: " +
          Program() + " " + quoted + " _C4)\n",
      result.err);
  result = Run({"your", "bank.ini", "_C4"});
  EXPECT_EQ(
      "precomma: ignoring extra operand '_C4'\nprecomma: your: no such file or directory (a name "
      "with spaces goes in quotes)\n",
      result.err);
  EXPECT_EQ((std::set<std::string>{"my bank.ini"}), Names());
}

TEST_F(PrecommaTest, BackupHoldsTheReplacedFile) {
  WriteFile("in.txt", "a,b\n");
  // No file to replace, no backup.
  EXPECT_EQ(0, Run({"-b", "in.txt", "1"}).status);
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt"}), Names());
  // in.txt is read afresh, so the result is a2, not a12. The a1 of the run before moves to the
  // backup.
  EXPECT_EQ(0, Run({"--backup", "in.txt", "2"}).status);
  EXPECT_EQ("a1,b\n", ReadFile("oto.txt~"));
  EXPECT_EQ("a2,b\n", ReadFile("oto.txt"));
  // In place, the backup is the input as it was.
  EXPECT_EQ(0, Run({"-b", "oto.txt", "3"}).status);
  // INPUT is oto.txt itself here, so "a2" becomes "a23", and the backup goes from a1 to a2: only
  // one generation is kept.
  EXPECT_EQ("a2,b\n", ReadFile("oto.txt~"));
  EXPECT_EQ("a23,b\n", ReadFile("oto.txt"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt", "oto.txt~"}), Names());
  Result result;
  {
    // The inner block limits the variable to this one run. The suffix replaces "~", so the old a23
    // goes to oto.txt.bak.
    const ScopedEnvironment suffix("SIMPLE_BACKUP_SUFFIX", ".bak");
    result = Run({"-b", "-o", "oto.txt", "in.txt", "4"});
  }
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ("a23,b\n", ReadFile("oto.txt.bak"));
  EXPECT_EQ("a4,b\n", ReadFile("oto.txt"));
}

// A suffix is put straight after the file name, so "/../x" would make "dir/oto.txt/../x", a file
// other than a neighbour of oto.txt. A suffix with a slash or backslash in it is passed over for
// "~", the backslash on every system, and the run itself still succeeds.
TEST_F(PrecommaTest, BackupSuffixThatLeadsIntoAnotherDirectoryIsNoSuffix) {
  fs::create_directory("dir");
  WriteFile("in.txt", "a,b\n");
  for (const char* suffix : {"/x", "/../x", "\\x", "x/"}) {
    WriteFile("dir/oto.txt", "old\n");
    Result result;
    {
      const ScopedEnvironment scoped("SIMPLE_BACKUP_SUFFIX", suffix);
      result = Run({"-b", "-o", "dir/oto.txt", "in.txt", "XY"});
    }
    EXPECT_EQ(0, result.status) << suffix << ": " << result.err;
    EXPECT_EQ("old\n", ReadFile("dir/oto.txt~")) << suffix;
    EXPECT_EQ((std::set<std::string>{"dir", "in.txt"}), Names()) << suffix;
    // Exactly oto.txt and oto.txt~ may be in dir. Names() shows only the top folder, so a stray
    // file in here would go unseen without this count.
    EXPECT_EQ(2u, std::distance(fs::directory_iterator("dir"), fs::directory_iterator()));
    // The next suffix must start without a backup, or one left from this round would satisfy the
    // check for it.
    fs::remove("dir/oto.txt~");
  }
}

// Both names lead to one file at first, so writing into oto.txt directly would change the backup
// as well. On POSIX systems, rename does nothing when both names are links to the same file, so a
// temporary link renamed onto oto.txt~ would stay behind; the set of names at the end would show
// it.
TEST_F(PrecommaTest, BackupThatIsAHardLinkOfTheFileLeavesNoTemporaryName) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old\n");
  fs::create_hard_link("oto.txt", "oto.txt~");
  Result result = Run({"-b", "in.txt", "XY"});
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ("aXY,b\n", ReadFile("oto.txt"));
  EXPECT_EQ("old\n", ReadFile("oto.txt~"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt", "oto.txt~"}), Names());
}

TEST_F(PrecommaTest, FailuresLeaveOldOutputAsItWas) {
  fs::create_directory("dir");
  WriteFile("in.txt", "a,b\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each of these fails on INPUT or on the output file, with status 1. An empty name is shown as
  // '' so that the message doesn't begin with a bare colon.
  const Case cases[] = {
      {{"missing.txt", "XY"},
       "missing.txt: no such file or directory (looked for in the folder " +
           PathOf(fs::current_path()) + ")"},
      {{"dir", "XY"}, "dir: is a directory"},
      {{"-o", "nodir/oto.txt", "in.txt", "XY"}, "nodir/oto.txt: no such file or directory"},
      {{"-o", "dir", "in.txt", "XY"}, "dir: is a directory"},
      {{"-o", "", "in.txt", "XY"}, "'': no such file or directory"},
      {{"", "XY"}, "'': no such file or directory"},
  };
  // Every case runs four times: with and without an old oto.txt, and with and without -b and an
  // old backup. Where there was no output, comparing the names before and after shows that none
  // was created.
  for (bool had_output : {true, false}) {
    for (bool backup : {false, true}) {
      if (backup) WriteFile("oto.txt~", "old backup\n");
      for (const Case& c : cases) {
        if (had_output) WriteFile("oto.txt", "old output\n");
        std::set<std::string> before = Names();
        std::vector<std::string> args = c.args;
        if (backup) args.insert(args.begin(), "-b");
        Result result = Run(args);
        EXPECT_EQ(1, result.status) << c.message;
        EXPECT_EQ("precomma: " + c.message + "\n", result.err);
        EXPECT_EQ(before, Names());
        if (had_output) {
          EXPECT_EQ("old output\n", ReadFile("oto.txt"));
        }
        if (backup) {
          EXPECT_EQ("old backup\n", ReadFile("oto.txt~"));
        }
      }
      // Both removals set up the next round: this one lets the next pass without -b start without
      // a backup, and the one below lets the second half run without an oto.txt. fs::remove is no
      // error where the file doesn't exist.
      fs::remove("oto.txt~");
    }
    fs::remove("oto.txt");
  }
}

// A directory with the backup's name can't be replaced by a file, so the backup step fails. The
// old output must still be in place then, which means the backup has to succeed before oto.txt is
// touched.
TEST_F(PrecommaTest, BackupThatCannotBeMadeChangesNothing) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old output\n");
  fs::create_directory("oto.txt~");
  Result result = Run({"-b", "in.txt", "XY"});
  EXPECT_EQ(1, result.status);
  EXPECT_EQ(0u, result.err.find("precomma: oto.txt~: ")) << result.err;
  EXPECT_EQ("old output\n", ReadFile("oto.txt"));
  EXPECT_TRUE(fs::is_directory("oto.txt~"));
  EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt", "oto.txt~"}), Names());
}

TEST_F(PrecommaTest, UsageErrorsCreateNothing) {
  WriteFile("in.txt", "a,b\n");
  // No operands, one operand too few, an unknown short option and an unknown long one. The text
  // searched for below begins with a line feed, so a line saying what is wrong must come before
  // the usage.
  const std::vector<std::string> cases[] = {
      {}, {"in.txt"}, {"-x", "in.txt", "XY"}, {"--bogus", "in.txt", "XY"}};
  for (const auto& args : cases) {
    Result result = Run(args);
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("", result.out);
    EXPECT_NE(std::string::npos, result.err.find("\nUsage: precomma [OPTION]... INPUT TEXT\n"
                                                 "  or:  precomma -i [-b] [-a] FILE... TEXT\n"
                                                 "Try 'precomma --help' for more information.\n"))
        << result.err;
    EXPECT_EQ((std::set<std::string>{"in.txt"}), Names());
  }
}

TEST_F(PrecommaTest, EveryKernelWritesTheSameBytes) {
  // Lines longer than every vector, names beyond ASCII, a line without a comma.
  std::string input;
  // The kana take 6 bytes and i % 97 adds 0 to 96 more, so the first comma falls anywhere from
  // byte 6 to byte 102 of its line. That goes past the 64 bytes of the widest vectors, and the
  // shifting line lengths move the commas through many positions within one.
  for (int i = 0; i < 300; ++i) {
    input += "あい" + std::string(static_cast<size_t>(i % 97), 'x') + ",1,2\nno comma here\n";
  }
  WriteFile("in.txt", input);
  ASSERT_EQ(0, Run({"in.txt", "_強"}).status);
  // The answer to compare with comes from a run without the variable, so this test shows that the
  // kernels agree with each other. What the right bytes are is checked by the tests above.
  const std::string expected = ReadFile("oto.txt");
  // No case is skipped for what the processor lacks: the value is an upper limit, so "avx512" must
  // succeed on a machine without it too.
  for (const char* vectors : {"none", "sse2", "ssse3", "avx2", "avx512"}) {
    const ScopedEnvironment limit("PRECOMMA_VECTORS", vectors);
    const Result result = Run({"in.txt", "_強"});
    EXPECT_EQ(0, result.status) << vectors << ": " << result.err;
    EXPECT_EQ(expected, ReadFile("oto.txt")) << vectors;
  }
  // The file must go before the refused run, or the last check couldn't tell an oto.txt just
  // written from an old one.
  fs::remove("oto.txt");
  const ScopedEnvironment limit("PRECOMMA_VECTORS", "avx");
  const Result result = Run({"in.txt", "_強"});
  EXPECT_EQ(2, result.status);
  EXPECT_EQ("precomma: PRECOMMA_VECTORS is 'avx'; it takes none, sse2, ssse3, avx2 or avx512\n",
            result.err);
  EXPECT_FALSE(fs::exists("oto.txt"));
}

TEST_F(PrecommaTest, HelpAndVersionGoToStandardOutput) {
  Result help = Run({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, WithLineFeeds(help.out).find("Usage: precomma [OPTION]... INPUT TEXT\n"));
  EXPECT_NE(std::string::npos, help.out.find("--output=FILE"));
  EXPECT_NE(std::string::npos, help.out.find("--encoding=CHARSET"));
  EXPECT_EQ("", help.err);
  Result version = Run({"-V"});
  EXPECT_EQ(0, version.status);
  // PRECOMMA_VERSION is a macro that has to expand to a string literal, since it is joined to its
  // neighbours when compiled.
  EXPECT_EQ("precomma " PRECOMMA_VERSION "\n", WithLineFeeds(version.out));
  EXPECT_EQ(std::set<std::string>{}, Names());
}

TEST_F(PrecommaTest, ReadsStandardInputAndWritesStandardOutput) {
  // As INPUT, "-" is standard input, and after -o it is standard output. The output is compared
  // without WithLineFeeds: the CRLF and the lone LF must both come through as they went in.
  Result result = Run({"-o", "-", "-", "XY"}, "a,b\r\nc\n");
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("aXY,b\r\nc\n", result.out);
  EXPECT_EQ(std::set<std::string>{}, Names());
  EXPECT_EQ(0, Run({"-", "_"}, "k,v\n").status);
  EXPECT_EQ("k_,v\n", ReadFile("oto.txt"));
}

TEST_F(PrecommaTest, NonAsciiFileNamesWork) {
  // The names mix accented Latin letters, a space and kanji in one, and Cyrillic in the other.
  // Neither code page 1252 nor 932 can hold all of these, so a name passed through the system's
  // own set would be damaged.
  const std::string input = "d\xc3\xa9j\xc3\xa0 \xe6\x97\xa5\xe6\x9c\xac.txt";
  const std::string output = "\xd0\xb2\xd1\x8b\xd1\x85\xd0\xbe\xd0\xb4.txt";
  WriteFile(Utf8Path(input), "a,b\r\n");
  Result result = Run({"-o", output, input, "XY"});
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ("aXY,b\r\n", ReadFile(Utf8Path(output)));
  EXPECT_EQ((std::set<std::string>{input, output}), Names());
}

TEST_F(PrecommaTest, WithoutEncodingTextTakesTheInputsCharacterSet) {
  using namespace syllables;
  const std::string japanese = VoiceBank(kKanji, 30, 1);
  const std::string chinese = VoiceBank(kSimplified, 30, 2);
  const std::string korean = VoiceBank(kHangul, 20, 3);
  const std::string traditional = VoiceBank(kTraditional, 30, 7);
  const std::string accented = VoiceBank(kLatin, 30, 4);
  // A bank in romaji with two lines in Shift_JIS, which the detector tells; and one with a
  // single kanji, which decodes in most sets and shows none but at 932: there, no other set
  // reads it as what its language uses.
  const std::string mixed_utf8 = VoiceBank(kRomaji, 8, 5) + VoiceBank(kKanji, 2, 6);
  const std::string mixed = Saved(mixed_utf8, "SHIFT_JIS");
  const std::string vague_utf8 =
      VoiceBank(kRomaji, 8, 5) + "\xe6\x97\xa5.wav=- \xe6\x97\xa5,1,2\r\n";
  const std::string vague = Saved(vague_utf8, "SHIFT_JIS");
  struct Case {
    // With status 0, expected is the whole of oto.txt; otherwise it is only the start of standard
    // error. In the UTF-16 case, 強 is U+5F37, written low byte first as \x37\x5f after the mark
    // \xff\xfe.
    std::string input, text, expected;
    int status = 0;
  };
  // Every system: UTF-8 and UTF-16 show themselves.
  std::vector<Case> cases = {
      {japanese, "強", Inserted(japanese, "強")},
      {"\xff\xfe"
       "a\0,\0b\0"s,
       "強",
       "\xff\xfe"
       "a\0\x37\x5f,\0b\0"s},
  };
  const std::string nothing_shows = "precomma: in.txt: not UTF-8 (line ";
  // Elsewhere than on Windows, a locale of UTF-8.
  const ScopedLocale locale("C.UTF-8");
  // An AnsiCodePage() of 0 means that there is no such page, and the case for UTF-8, 65001, is
  // used, which fits the locale set above.
  const unsigned system = AnsiCodePage() != 0 ? AnsiCodePage() : 65001;
  // What each system writes in its own set, and refuses: a bank of the system's own set goes
  // in as it; a bank of another, or one that shows no set, is refused.
  switch (system) {
    case 1252:
      cases.push_back({Saved(accented, "1252"), "é", Saved(Inserted(accented, "é"), "1252")});
      cases.push_back(
          {mixed, "é", "precomma: in.txt: it looks like SHIFT_JIS, not code page 1252", 2});
      cases.push_back({vague, "é", nothing_shows + "9), and nothing shows", 2});
      cases.push_back({Saved(japanese, "932"), "é",
                       "precomma: in.txt: it looks like SHIFT_JIS, not code page 1252", 2});
      break;
    case 932:
      cases.push_back({Saved(japanese, "932"), "強", Saved(Inserted(japanese, "強"), "932")});
      cases.push_back({Saved(chinese, "GBK"), "強",
                       "precomma: in.txt: it looks like GBK, not code page 932", 2});
      cases.push_back({mixed, "強", Saved(Inserted(mixed_utf8, "強"), "932")});
      // A romaji bank's one kanji, 日 twice, is too little to take a set on: it is shown.
      cases.push_back({vague, "強",
                       nothing_shows + "9), and nothing shows it to be in code page 932, the "
                                       "system's character set; line 9 reads, in the sets it may "
                                       "be in:\n  -e SHIFT_JIS",
                       2});
      break;
    case 936:
      cases.push_back({Saved(chinese, "936"), "强", Saved(Inserted(chinese, "强"), "936")});
      cases.push_back({Saved(japanese, "932"), "强",
                       "precomma: in.txt: it looks like SHIFT_JIS, not code page 936", 2});
      // Hangul and the commonest hanzi share their bytes: the language tells them apart.
      cases.push_back({Saved(korean, "949"), "强",
                       "precomma: in.txt: it looks like CP949, not code page 936", 2});
      break;
    case 950:
      cases.push_back({Saved(traditional, "950"), "強", Saved(Inserted(traditional, "強"), "950")});
      cases.push_back({Saved(chinese, "936"), "強",
                       "precomma: in.txt: it looks like GBK, not code page 950", 2});
      break;
    case 949:
      cases.push_back({Saved(korean, "949"), "강", Saved(Inserted(korean, "강"), "949")});
      cases.push_back({Saved(japanese, "932"), "강",
                       "precomma: in.txt: it looks like SHIFT_JIS, not code page 949", 2});
      break;
    case 65001:
      // Where the system's own set is UTF-8, a file that is not must be named.
      cases.push_back({Saved(japanese, "932"), "強",
                       "precomma: in.txt: not UTF-8 (line 1); it looks like SHIFT_JIS: add -e "
                       "SHIFT_JIS: " +
                           Program() + " -e SHIFT_JIS in.txt 強\n",
                       2});
      cases.push_back(
          {vague, "強",
           nothing_shows + "9); line 9 reads, in the sets it may be in:\n  -e SHIFT_JIS", 2});
      break;
    default:
      // GTEST_SKIP leaves the test function, so at a code page without cases the run with a named
      // set at the end is skipped as well.
      GTEST_SKIP() << "no cases for the system's set, code page " << system;
  }
  for (const Case& c : cases) {
    WriteFile("in.txt", c.input);
    // The old output is written anew for each case, so a refused run can be shown to have left it
    // alone, and a good run can't pass on the result of the one before.
    WriteFile("oto.txt", "old output\n");
    Result result = Run({"in.txt", c.text});
    EXPECT_EQ(c.status, result.status) << result.err;
    if (c.status == 0) {
      EXPECT_TRUE(c.expected == ReadFile("oto.txt")) << "at code page " << system;
    } else {
      EXPECT_EQ(c.expected, WithLineFeeds(result.err).substr(0, c.expected.size()))
          << "at code page " << system;
      EXPECT_EQ("old output\n", ReadFile("oto.txt"));
    }
  }
  // Named, it is written.
  const std::string sjis = Saved(japanese, "SHIFT_JIS");
  WriteFile("in.txt", sjis);
  // With -e there is nothing to detect, so the same bank that some systems refuse above is written
  // on all of them.
  EXPECT_EQ(0, Run({"-e", "SHIFT_JIS", "in.txt", "強"}).status);
  EXPECT_TRUE(Saved(Inserted(japanese, "強"), "SHIFT_JIS") == ReadFile("oto.txt"));
}

TEST_F(PrecommaTest, EncodingWritesTextInTheInputsCharset) {
  WriteFile("in.txt", "a,b\n");
  const std::string strong = "\xe5\xbc\xb7";  // 強, as a UTF-8 terminal sends it
  // The input is plain ASCII and says nothing about its set, so -e alone decides the bytes of 強:
  // \x8b\xad in SHIFT_JIS, \xb6\xaf in EUC-JP. The lower-case "euc-jp" shows that the case of a
  // set's name doesn't matter.
  const std::pair<std::string, std::string> cases[] = {
      {"SHIFT_JIS", "a\x8b\xad,b\n"},
      {"UTF-8", "a\xe5\xbc\xb7,b\n"},
      {"euc-jp", "a\xb6\xaf,b\n"},
  };
  // A locale of plain ASCII takes the command line for UTF-8, which terminals send. (Windows
  // takes it as Unicode, whatever the locale.)
  for (const std::string locale : {"C.UTF-8", "C"}) {
    // cppcheck-suppress unreadVariable
    const ScopedLocale scoped(locale);
    for (const auto& [encoding, expected] : cases) {
      Result result = Run({"-e", encoding, "in.txt", strong});
      EXPECT_EQ(0, result.status) << result.err;
      EXPECT_EQ(expected, ReadFile("oto.txt")) << encoding << " in the " << locale << " locale";
    }
  }
}

// C4 holds an oto.ini and A3 doesn't, so only C4 gets advice. With both given, the first one ends
// the run, and the command replaces C4 alone and leaves A3 as it was typed.
TEST_F(PrecommaTest, AFolderGivenForAFileNamesItsBanksFile) {
  ASSERT_TRUE(std::filesystem::create_directory("C4"));
  ASSERT_TRUE(std::filesystem::create_directory("A3"));
  WriteFile("C4/oto.ini", "a.wav=a,1\n");
  const std::string separator(1, precomma::PathSeparators().back());
  const std::string file = "C4" + separator + "oto.ini";
  // The command names the file, with every option and operand as given.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"C4", "_x"},
       "precomma: C4: is a directory; the bank's file in it is " + file + ": " + Program() + " " +
           file + " _x\n"},
      {{"-i", "-b", "C4", "A3", "_x"},
       "precomma: C4: is a directory; the bank's file in it is " + file + ": " + Program() +
           " -i -b " + file + " A3 _x\n"},
      {{"A3", "_x"}, "precomma: A3: is a directory\n"},
  };
  for (const auto& [args, message] : cases) {
    Result result = Run(args);
    EXPECT_EQ(1, result.status) << result.err;
    EXPECT_EQ(message, result.err);
  }
  EXPECT_EQ("a.wav=a,1\n", ReadFile("C4/oto.ini"));
  // A set's name misspelt gets the command with the name meant.
  Result result = Run({"-e", "ShiftJIS", "-i", "C4/oto.ini", "_x"});
  EXPECT_EQ(2, result.status);
  // The command lists options in an order of its own: -e came before -i on the command line and
  // comes after it here.
  const std::string meant = "; with SHIFT_JIS: " + Program() + " -i -e SHIFT_JIS " +
                            precomma::QuotedForShell("C4/oto.ini") + " _x\n";
  EXPECT_TRUE(result.err.ends_with(meant)) << result.err;
}

TEST_F(PrecommaTest, WindowsSwitchesAreToldToBeOptions) {
  WriteFile("oto.ini", "a.wav=a,1\n");
  WriteFile("oto.txt", "old output\n");
  // The switches stand before the operands, after them, and in the place of TEXT, in both cases of
  // the letter. Even "/B" as the second operand is refused and not added to the aliases.
  const std::vector<std::string> cases[] = {
      {"/i", "/b", "oto.ini", "_C4"}, {"oto.ini", "_C4", "/i"}, {"oto.ini", "/B"}};
  for (const std::vector<std::string>& args : cases) {
    Result result = Run(args);
    EXPECT_EQ(2, result.status) << args[0];
    EXPECT_EQ(0u, result.err.find("precomma: options start with '-': -")) << result.err;
    EXPECT_EQ("old output\n", ReadFile("oto.txt"));
    EXPECT_EQ("a.wav=a,1\n", ReadFile("oto.ini"));
  }
}

TEST_F(PrecommaTest, NotepadsLabelsNameTheirSets) {
  // Notepad's "Save as" calls UTF-16 "Unicode"; a file without its mark needs the byte order.
  const struct {
    const char* label;
    // NUL bytes are half of each ASCII character in UTF-16, so these literals need the s suffix.
    // For 強, U+5F37, "Unicode" must give \x37\x5f and the big-endian label \x5f\x37. The label
    // "UTF-8 with BOM" adds no mark to a file that has none.
    std::string input, expected;
  } cases[] = {
      {"Unicode", "a\0,\0b\0\n\0"s, "a\0\x37\x5f,\0b\0\n\0"s},
      {"Unicode big endian", "\0a\0,\0b\0\n"s, "\0a\x5f\x37\0,\0b\0\n"s},
      {"UTF-8 with BOM", "a,b\n", "a\xe5\xbc\xb7,b\n"},
  };
  for (const auto& c : cases) {
    WriteFile("in.txt", c.input);
    Result result = Run({"-e", c.label, "in.txt", "\xe5\xbc\xb7"});
    EXPECT_EQ(0, result.status) << c.label << ": " << result.err;
    EXPECT_TRUE(c.expected == ReadFile("oto.txt")) << c.label;
  }
}

TEST_F(PrecommaTest, TextThatCannotBeWrittenChangesNothing) {
  WriteFile("in.txt", "a,b\n");
  WriteFile("oto.txt", "old output\n");
  const std::string strong = "\xe5\xbc\xb7";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 強 (U+5F37) and 强 (U+5F3A) are two forms of one character, and SHIFT_JIS has only the first, so
  // the command offers TEXT with that form. The unknown set is refused even though its TEXT, XY,
  // is plain ASCII and would read the same in most sets.
  std::vector<Case> cases = {
      {{"-e", "ISO-8859-1", "in.txt", strong},
       "TEXT's " + strong + " (U+5F37) cannot be written in ISO-8859-1"},
      // Advice that can be followed: the form of TEXT that the set has, in the command.
      {{"-e", "SHIFT_JIS", "in.txt", "_\xe5\xbc\xba"},
       "TEXT's \xe5\xbc\xba (U+5F3A) cannot be written in SHIFT_JIS, whose form of it is " +
           strong + " (U+5F37); with it: " + Program() + " -e SHIFT_JIS in.txt _" + strong},
      {{"--encoding=KLINGON", "in.txt", "XY"},
       "unknown character set 'KLINGON'; known everywhere are UTF-8, SHIFT_JIS, EUC-JP, "
       "WINDOWS-1252, ISO-8859-1, GBK, BIG5, CP949, UTF-16LE, UTF-16BE and Windows code page "
       "numbers"},
  };
  // Without -e, TEXT goes into Windows' ANSI code page, and never as '?' for what it lacks.
  if (AnsiCodePage() == 1252) {
    cases.push_back({{"in.txt", strong},
                     "TEXT's " + strong +
                         " (U+5F37) cannot be written in code page 1252, the system's "
                         "character set; in.txt is plain ASCII, and -e UTF-8 writes TEXT in "
                         "UTF-8"});
  }
  // Each case must fail before any output is opened: the old oto.txt keeps its bytes, and no
  // backup or temporary file appears beside it.
  for (const Case& c : cases) {
    Result result = Run(c.args);
    EXPECT_EQ(2, result.status);
    // One line: what was found, and what to do.
    EXPECT_EQ("precomma: " + c.message + "\n", result.err);
    EXPECT_EQ("old output\n", ReadFile("oto.txt"));
    EXPECT_EQ((std::set<std::string>{"in.txt", "oto.txt"}), Names());
  }
}

}  // namespace
}  // namespace precomma_test
