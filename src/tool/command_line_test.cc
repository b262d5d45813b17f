/*
 * Checks how ParseCommandLine() turns argument lists into an Invocation or a usage error, from
 * tables of rows that hold the arguments and what must come of them. The first two tests cover
 * command lines that rewrite, without and with -i; the third covers those that ask for help or the
 * version, and the last compares the whole text of each refusal. The rows run one after another in
 * one process, over getopt's global state, so they pass only while each parse starts anew. No file
 * is opened: the names in the rows are just words.
 */
#include "tool/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "system/platform.h"

namespace precomma {
namespace {

using Action = Invocation::Action;

// The arguments go in as the user would type them after the program name, and the parse must come
// out the same wherever the options stand.
TEST(CommandLineTest, TakesInputTextOutputAndEncoding) {
  struct Case {
    std::vector<std::string> args;
    std::string input, text, output, encoding;
    // Counted from 0 among the arguments as given, options and "--" included, not among the
    // operands that getopt moves to the end.
    size_t text_index;
    // This and the next member have defaults so that rows without -b or surplus operands can leave
    // them out.
    bool backup = false;
    std::vector<std::string> ignored = {};
  };
  // In {"in.txt", "-o", "out.txt", "XY"}, "out.txt" is the value of -o, so XY is the second
  // operand but has index 3. In {"--", "-in.txt", "--"}, the first "--" ends the options and the
  // second is TEXT, at index 2; a search for the first equal word would give 0.
  const Case cases[] = {
      {{"in.txt", "XY"}, "in.txt", "XY", "oto.txt", "", 1},
      {{"in.txt", "XY", "extra", "-o", "f"}, "in.txt", "XY", "f", "", 1, false, {"extra"}},
      // Options anywhere: a maker adds the one a message advised at the end.
      {{"oto.ini", "_C4", "-b"}, "oto.ini", "_C4", "oto.txt", "", 1, true},
      {{"bank.ini", "XY", "-e", "SHIFT_JIS"}, "bank.ini", "XY", "oto.txt", "SHIFT_JIS", 1},
      {{"in.txt", "-o", "out.txt", "XY"}, "in.txt", "XY", "out.txt", "", 3},
      {{"--", "in.txt", "-x", "-b"}, "in.txt", "-x", "oto.txt", "", 2, false, {"-b"}},
      // In place: the output is INPUT.
      {{"-i", "-b", "C4/oto.ini", "_C4"}, "C4/oto.ini", "_C4", "C4/oto.ini", "", 3, true},
      {{"oto.ini", "--in-place", "_C4"}, "oto.ini", "_C4", "oto.ini", "", 2},
      {{"-", ""}, "-", "", "oto.txt", "", 1},
      {{"--", "-in.txt", "--"}, "-in.txt", "--", "oto.txt", "", 2},
      {{"-o", "out.txt", "in.txt", "XY"}, "in.txt", "XY", "out.txt", "", 3},
      {{"-oout.txt", "in.txt", "XY"}, "in.txt", "XY", "out.txt", "", 2},
      {{"--output=out.txt", "in.txt", "XY"}, "in.txt", "XY", "out.txt", "", 2},
      {{"--output", "-", "in.txt", "XY"}, "in.txt", "XY", "-", "", 3},
      {{"--out=out.txt", "in.txt", "XY"}, "in.txt", "XY", "out.txt", "", 2},
      {{"-e", "SHIFT_JIS", "in.txt", "XY"}, "in.txt", "XY", "oto.txt", "SHIFT_JIS", 3},
      {{"-eUTF-8", "-o-", "in.txt", "XY"}, "in.txt", "XY", "-", "UTF-8", 3},
      {{"--enc=UTF-8", "in.txt", "XY"}, "in.txt", "XY", "oto.txt", "UTF-8", 2},
      {{"-b", "in.txt", "XY"}, "in.txt", "XY", "oto.txt", "", 2, true},
      {{"--backup", "-eUTF-8", "in.txt", "XY"}, "in.txt", "XY", "oto.txt", "UTF-8", 3, true},
  };
  for (const Case& c : cases) {
    const StatusOr<Invocation> parsed = ParseCommandLine(c.args);
    // An assertion, since the row's Invocation is read next and exists only after a successful
    // parse; a failure here ends the test, and later rows do not run.
    ASSERT_TRUE(parsed.ok()) << parsed.status().ToString();
    const Invocation& invocation = *parsed;
    EXPECT_EQ(Action::kRewrite, invocation.action);
    EXPECT_EQ(c.input, invocation.input);
    EXPECT_EQ(c.text, invocation.text);
    EXPECT_EQ(c.output, invocation.output);
    EXPECT_EQ(c.encoding, invocation.encoding);
    EXPECT_EQ(c.text_index, invocation.text_index);
    EXPECT_EQ(c.backup, invocation.backup);
    EXPECT_EQ(c.ignored, invocation.ignored);
  }
}

// With -i the last operand is TEXT, even where an option follows it: "-ib" at the end leaves "_C4"
// as TEXT at index 2. After "--", "-x" is an operand too, and so can be TEXT.
TEST(CommandLineTest, InPlaceTakesEveryOperandButTheLastAsAFile) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> inputs;
    std::string text;
    size_t text_index;
  };
  const Case cases[] = {
      {{"-i", "C4/oto.ini", "A3/oto.ini", "_C4"}, {"C4/oto.ini", "A3/oto.ini"}, "_C4", 3},
      {{"C4/oto.ini", "A3/oto.ini", "_C4", "-ib"}, {"C4/oto.ini", "A3/oto.ini"}, "_C4", 2},
      {{"-i", "--", "a", "b", "-x"}, {"a", "b"}, "-x", 4},
      // Without -i, one INPUT: the others are ignored.
      {{"C4/oto.ini", "A3/oto.ini", "_C4"}, {"C4/oto.ini"}, "A3/oto.ini", 1},
  };
  for (const Case& c : cases) {
    const StatusOr<Invocation> parsed = ParseCommandLine(c.args);
    ASSERT_TRUE(parsed.ok()) << parsed.status().ToString();
    EXPECT_EQ(c.inputs, parsed->inputs) << c.args[0];
    // `input` must stay the first of `inputs`, with -i and without.
    EXPECT_EQ(c.inputs[0], parsed->input) << c.args[0];
    EXPECT_EQ(c.text, parsed->text) << c.args[0];
    EXPECT_EQ(c.text_index, parsed->text_index) << c.args[0];
    // The one row with a single file is the one without -i, whose third operand is left over; a
    // new row with one file needs exactly one surplus operand to fit this.
    EXPECT_EQ(c.inputs.size() == 1 ? 1u : 0u, parsed->ignored.size()) << c.args[0];
  }
}

// Either option returns as soon as getopt reaches it, before operands are counted, so "--help"
// alone is no missing operand. Options before it are still parsed: in {"-o", "f", "--version"},
// "f" goes to -o first.
TEST(CommandLineTest, HelpAndVersion) {
  const std::pair<std::vector<std::string>, Action> cases[] = {
      {{"--help"}, Action::kHelp},
      {{"-h", "in.txt"}, Action::kHelp},
      {{"--he"}, Action::kHelp},
      {{"-V"}, Action::kVersion},
      {{"-o", "f", "--version"}, Action::kVersion},
      {{"--vers"}, Action::kVersion},
  };
  for (const auto& [args, action] : cases) {
    const StatusOr<Invocation> parsed = ParseCommandLine(args);
    ASSERT_TRUE(parsed.ok()) << args[0];
    EXPECT_EQ(action, parsed->action) << args[0];
  }
}

// The hint gives a whole command only where TEXT's place is clear: with -i and at least one other
// operand, or without -i and exactly one. So {"in.txt", "-x"} gets a command, while {"-x",
// "in.txt", "XY"} gets only the advice. Words with '=' are expected through QuotedForShell(), as
// their quoting is the system's. In "-qh", 'q' is refused before 'h' can ask for help.
TEST(CommandLineTest, ReportsUsageErrors) {
  const std::string kDashText = "; a TEXT that starts with '-' goes after '--'";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Each hint is a command to copy, with the program as it was called and every option given;
  // where the words leave TEXT unsure, it says where TEXT goes.
  const Case cases[] = {
      {{}, "missing operand: name the file, then TEXT, as in pc -i -b oto.ini _C4"},
      {{"-b", "in.txt"},
       "missing TEXT operand after 'in.txt': the text to add to every alias comes next, as in "
       "pc -b in.txt _C4"},
      {{"-x", "in.txt", "XY"}, "invalid option -- 'x'" + kDashText},
      {{"in.txt", "-x"}, "invalid option -- 'x'" + kDashText + ": pc -- in.txt -x"},
      {{"-i", "-b", "oto.ini", "-C4"},
       "invalid option -- 'C'" + kDashText + ": pc -i -b -- oto.ini -C4"},
      {{"-i", "a.ini", "-C4", "b.ini"},
       "invalid option -- 'C'" + kDashText + ": pc -i -- a.ini b.ini -C4"},
      {{"-e", "GBK", "in.txt", "-\xE5\xBC\xB7"},
       "invalid option -- '\xE5\xBC\xB7'" + kDashText + ": pc -e GBK -- in.txt -\xE5\xBC\xB7"},
      {{"--bogus", "in.txt", "XY"}, "unrecognized option '--bogus'" + kDashText},
      {{"in.txt", "--bogus=1"},
       "unrecognized option '--bogus=1'" + kDashText + ": pc -- in.txt " +
           QuotedForShell("--bogus=1")},
      {{"-i", "-o", "f", "in.txt", "XY"}, "-i writes over INPUT itself, and takes no -o"},
      {{"-i", "-", "XY"}, "-i writes over INPUT, and standard input is no file to write over"},
      {{"-i", "a", "-", "XY"}, "-i writes over INPUT, and standard input is no file to write over"},
      {{"-o"}, "option requires an argument -- 'o'"},
      {{"--output"}, "option '--output' requires an argument"},
      {{"--enc"}, "option '--encoding' requires an argument"},
      {{"--help=all"}, "option '--help' doesn't allow an argument"},
      {{"-o", "f", "-xV"}, "invalid option -- 'x'" + kDashText},
      {{"--output=f", "in.txt", "-qh"},
       "invalid option -- 'q'" + kDashText + ": pc " + QuotedForShell("--output=f") +
           " -- in.txt -qh"},
      {{"--", "in.txt"},
       "missing TEXT operand after 'in.txt': the text to add to every alias comes next, as in "
       "pc in.txt _C4"},
  };
  for (const Case& c : cases) {
    // "pc" differs from the default name, so a hint that ignored `program` would fail here.
    const StatusOr<Invocation> parsed = ParseCommandLine(c.args, "pc");
    EXPECT_EQ(Status::Kind::kUsage, parsed.status().kind());
    EXPECT_EQ(c.error, parsed.status().ToString());
  }
}

}  // namespace
}  // namespace precomma
