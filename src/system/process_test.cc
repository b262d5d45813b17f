/*
 * Checks that arguments and environment values reach the program as UTF-8, whatever form the
 * system hands them over in. The argument test runs on each system through one macro and character
 * type; the surrogate test needs Windows' wide strings.
 */
#include "system/platform.h"
#ifdef _WIN32
#include "system/windows/windows_text.h"
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/test_helpers.h"

namespace precomma {
namespace {

#ifdef _WIN32
#define ARG(text) L##text
using CommandLineChar = wchar_t;
#else
#define ARG(text) text
using CommandLineChar = char;
#endif

TEST(ProcessTest, ArgumentsAfterTheNameInUtf8) {
  std::basic_string<CommandLineChar> args[] = {ARG("precomma"), ARG("in.txt"), ARG("_\u5f37"),
                                               ARG("")};
  // The pointers lead into `args`, which must outlive the call.
  std::vector<CommandLineChar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  const Arguments arguments = ReadArguments(static_cast<int>(argv.size()), argv.data());
  // U+5F37 is E5 BC B7 in UTF-8. The empty last argument must be kept, not dropped.
  EXPECT_EQ((std::vector<std::string>{"in.txt", "_\xe5\xbc\xb7", ""}), arguments.values);
  EXPECT_EQ(std::vector<std::string>(3), arguments.faults);
}

#ifdef _WIN32
TEST(ProcessTest, LoneSurrogateIsAFaultAndComesBackWhole) {
  std::wstring args[] = {L"precomma", L"in.txt", std::wstring{L'_', wchar_t{0xD800}},
                         std::wstring{L'_', wchar_t{0xFFFD}}};
  wchar_t* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
  const Arguments arguments = ReadArguments(4, argv);
  EXPECT_EQ((std::vector<std::string>{"", "not valid UTF-16", ""}), arguments.faults);
  // A name that Windows allows must not become another one.
  EXPECT_EQ(args[2], FromUtf8(arguments.values[1]));
  // U+FFFD is the usual substitute for a lone surrogate, so the two names would become one if the
  // conversion used it.
  EXPECT_NE(arguments.values[1], arguments.values[2]);
  // The pair D83D DE00 is U+1F600, one character of four UTF-8 bytes, not two of three.
  const std::wstring pair = L"\xD83D\xDE00";
  EXPECT_EQ("\xF0\x9F\x98\x80", ToUtf8(pair));
  EXPECT_EQ(pair, FromUtf8(ToUtf8(pair)));
}
#endif

TEST(ProcessTest, EnvironmentInUtf8) {
  const precomma_test::ScopedEnvironment value("PRECOMMA_TEST_VALUE", "~\xe5\xbc\xb7");
  EXPECT_EQ("~\xe5\xbc\xb7", Environment("PRECOMMA_TEST_VALUE"));
  EXPECT_EQ("", Environment("PRECOMMA_TEST_UNSET"));
}

}  // namespace
}  // namespace precomma
