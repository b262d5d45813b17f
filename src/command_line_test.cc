/*
 * Checks how ParseCommandLine splits arguments into options, input and TEXT, and how it words
 * usage errors. The argument lists leave out the program name, which the parser puts in front
 * itself. Each call resets getopt's global optind, so no row depends on the one before.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace precomma {
namespace {

using Action = Invocation::Action;

TEST(CommandLineTest, TakesInputTextAndOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string input, text, output;
    size_t text_index;
  };
  // Options end at the first operand, so "-x" can be TEXT and a later "-o f" leaves the output at
  // "oto.txt". text_index counts from 0 in args: with "-o", "out.txt", "in.txt", "XY", getopt
  // stops at in.txt, index 2, and TEXT is 3.
  const Case cases[] = {
      {{"in.txt", "XY"}, "in.txt", "XY", "oto.txt", 1},
      {{"in.txt", "XY", "extra", "-o", "f"}, "in.txt", "XY", "oto.txt", 1},
      {{"in.txt", "-x"}, "in.txt", "-x", "oto.txt", 1},
      {{"-", ""}, "-", "", "oto.txt", 1},
      {{"--", "-in.txt", "--"}, "-in.txt", "--", "oto.txt", 2},
      {{"-o", "out.txt", "in.txt", "XY"}, "in.txt", "XY", "out.txt", 3},
      {{"-oout.txt", "in.txt", "XY"}, "in.txt", "XY", "out.txt", 2},
      {{"--output=out.txt", "in.txt", "XY"}, "in.txt", "XY", "out.txt", 2},
      {{"--output", "-", "in.txt", "XY"}, "in.txt", "XY", "-", 3},
  };
  for (const Case& c : cases) {
    Invocation invocation = ParseCommandLine(c.args);
    EXPECT_EQ(Action::kRewrite, invocation.action) << invocation.error;
    EXPECT_EQ(c.input, invocation.input);
    EXPECT_EQ(c.text, invocation.text);
    EXPECT_EQ(c.output, invocation.output);
    EXPECT_EQ(c.text_index, invocation.text_index);
  }
}

TEST(CommandLineTest, HelpAndVersion) {
  EXPECT_EQ(Action::kHelp, ParseCommandLine({"--help"}).action);
  // Help returns as soon as it is met, so the missing TEXT is no error.
  EXPECT_EQ(Action::kHelp, ParseCommandLine({"-h", "in.txt"}).action);
  EXPECT_EQ(Action::kVersion, ParseCommandLine({"-V"}).action);
  EXPECT_EQ(Action::kVersion, ParseCommandLine({"-o", "f", "--version"}).action);
}

TEST(CommandLineTest, ReportsUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Here "-x" precedes the first operand and is therefore parsed as an option.
  const Case cases[] = {
      {{}, "missing operand"},
      {{"in.txt"}, "missing TEXT operand after 'in.txt'"},
      {{"-x", "in.txt", "XY"}, "invalid option -- 'x'"},
      {{"--bogus", "in.txt", "XY"}, "unrecognized option '--bogus'"},
      {{"-o"}, "option requires an argument -- 'o'"},
      {{"--output"}, "option '--output' requires an argument"},
      {{"--", "in.txt"}, "missing TEXT operand after 'in.txt'"},
  };
  for (const Case& c : cases) {
    Invocation invocation = ParseCommandLine(c.args);
    EXPECT_EQ(Action::kUsageError, invocation.action);
    EXPECT_EQ(c.error, invocation.error);
  }
}

}  // namespace
}  // namespace precomma
