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
  /// The first file, which all messages of a single run name.
  std::string input;
  /// Every file, in order: INPUT alone, or with -i each operand before TEXT.
  std::vector<std::string> inputs;
  std::string text;
  std::string output = "oto.txt";
  /// The character set that -e names; empty where it names none.
  std::string encoding;
  /// Whether -i was given: each file is its own output.
  bool in_place = false;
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
/// may be abbreviated, options may stand anywhere, and "--" ends them. Without -i, operands
/// after the second are ignored, and listed as such; with -i, the last operand is TEXT, every
/// one before it a file, and each file's output is the file itself. A command line
/// that is not one of the tool's is a usage error, saying what is wrong as getopt_long would.
/// `program` is the program as it was called, for the commands that its messages give.
StatusOr<Invocation> ParseCommandLine(const std::vector<std::string>& args,
                                      const std::string& program = "precomma");

/// The options of `invocation`, a word each as a command line gives them: -i, -b, -a, -e SET
/// and -o FILE.
std::vector<std::string> OptionWords(const Invocation& invocation);

/// A command to copy from a message: `program`, `options` and `operands`, each quoted for
/// the system's shell, with "--" before the operands where one of them starts with '-'.
std::string CommandLine(const std::string& program, const std::vector<std::string>& options,
                        const std::vector<std::string>& operands);

}  // namespace precomma

#endif  // PRECOMMA_COMMAND_LINE_H_
