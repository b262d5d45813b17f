#ifndef PRECOMMA_COMMAND_LINE_H_
#define PRECOMMA_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "common/status.h"

namespace precomma {

/// What a command line asks the tool to do.
struct Invocation {
  enum class Action { kRewrite, kHelp, kVersion };

  Action action = Action::kRewrite;
  std::string input;
  std::string text;
  std::string output = "oto.txt";
  /// The character set that -e names; empty where it names none.
  std::string encoding;
  /// Whether to keep the replaced output as a backup.
  bool backup = false;
  /// Whether an entry without an alias gets its file's name before TEXT.
  bool alias_from_file = false;
  /// The operands after TEXT, which change nothing.
  std::vector<std::string> ignored;
  /// Where TEXT stood among the arguments as given.
  size_t text_index = 0;
};

/// Parses the arguments that follow the program name, as GNU getopt_long does: long options
/// may be abbreviated, options may stand anywhere, and "--" ends them. Operands after the
/// second are ignored, and listed as such. With -i, the output is INPUT itself. A command line
/// that is not one of the tool's is a usage error, saying what is wrong as getopt_long would.
StatusOr<Invocation> ParseCommandLine(const std::vector<std::string>& args);

}  // namespace precomma

#endif  // PRECOMMA_COMMAND_LINE_H_
