/*
 * Checks that arguments and environment values arrive as UTF-8 whichever character type the
 * system's entry point takes. ARG spells each literal in that type, so one test body serves both
 * systems.
 */
#include "process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_helpers.h"

namespace precomma {
namespace {

#ifdef _WIN32
#define ARG(text) L##text
#else
#define ARG(text) text
#endif

TEST(ProcessTest, ArgumentsAfterTheNameInUtf8) {
  std::basic_string<CommandLineChar> args[] = {ARG("precomma"), ARG("in.txt"), ARG("_\u5f37"),
                                               ARG("")};
  std::vector<CommandLineChar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  const Arguments arguments = ReadArguments(static_cast<int>(argv.size()), argv.data());
  // The program's name is dropped, U+5F37 becomes the three bytes e5 bc b7, and the empty argument
  // keeps its place.
  EXPECT_EQ((std::vector<std::string>{"in.txt", "_\xe5\xbc\xb7", ""}), arguments.values);
  EXPECT_EQ(std::vector<std::string>(3), arguments.faults);
}

#ifdef _WIN32
TEST(ProcessTest, LoneSurrogateIsAFault) {
  std::wstring args[] = {L"precomma", L"in.txt", std::wstring{L'_', wchar_t{0xD800}}};
  wchar_t* argv[] = {args[0].data(), args[1].data(), args[2].data()};
  const Arguments arguments = ReadArguments(3, argv);
  EXPECT_EQ("", arguments.faults[0]);
  // 0xD800 needs a second half that never follows. Entry 1 belongs to args[2], as the program's
  // name has none.
  EXPECT_EQ("not valid UTF-16", arguments.faults[1]);
}
#endif

TEST(ProcessTest, EnvironmentInUtf8) {
  const precomma_test::ScopedEnvironment value("PRECOMMA_TEST_VALUE", "~\xe5\xbc\xb7");
  EXPECT_EQ("~\xe5\xbc\xb7", Environment("PRECOMMA_TEST_VALUE"));
  EXPECT_EQ("", Environment("PRECOMMA_TEST_UNSET"));
}

}  // namespace
}  // namespace precomma
