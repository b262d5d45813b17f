#include "tool/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "charset/utf8_scan.h"
#include "common/messages.h"
#include "system/platform.h"

namespace precomma {

namespace {

const option kLongOptions[] = {
    {"alias-from-file", no_argument, nullptr, 'a'}, {"backup", no_argument, nullptr, 'b'},
    {"encoding", required_argument, nullptr, 'e'},  {"help", no_argument, nullptr, 'h'},
    {"in-place", no_argument, nullptr, 'i'},        {"output", required_argument, nullptr, 'o'},
    {"version", no_argument, nullptr, 'V'},         {nullptr, 0, nullptr, 0},
};

/// The long option whose short form is `value`, or null.
const option* OptionOf(int value) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (o->val == value) return o;
  }
  return nullptr;
}

Invocation Asking(Invocation::Action action) {
  Invocation invocation;
  invocation.action = action;
  return invocation;
}

/// The character of the word `arg` that getopt refused as the option `optopt`: the whole
/// character, where it is one of several bytes in UTF-8.
std::string RefusedCharacter(const std::string& arg) {
  const size_t at = arg.find(static_cast<char>(optopt), 1);
  if (at == std::string::npos) return std::string(1, static_cast<char>(optopt));
  return arg.substr(at, CodePointAt(std::string_view(arg).substr(at)).second);
}

/// The message getopt_long would print for `arg`, the option it just refused.
std::string GetoptMessage(const std::string& arg) {
  const option* refused = OptionOf(optopt);
  if (refused == nullptr) {
    return optopt == 0 ? Format(_("unrecognized option '%s'"), arg)
                       : Format(_("invalid option -- '%s'"), RefusedCharacter(arg));
  }
  const std::string name = refused->name;
  if (refused->has_arg == no_argument) {
    return Format(_("option '--%s' doesn't allow an argument"), name);
  }
  // An option that lacks its argument ends its word, which getopt has passed: `arg` is it.
  if (arg.starts_with("--")) return Format(_("option '--%s' requires an argument"), name);
  return Format(_("option requires an argument -- '%s'"),
                std::string(1, static_cast<char>(refused->val)));
}

/// Whether the option `word` takes the next word as its value.
bool TakesValue(std::string_view word) {
  return word == "-e" || word == "-o" || word == "--encoding" || word == "--output";
}

/// The word of `args` that holds the short option `optopt`, which getopt refused: the first
/// word of short options with `optopt` after options that take no value.
std::string ShortOptionWord(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') continue;
    const size_t at = arg.find(static_cast<char>(optopt), 1);
    if (at != std::string::npos && arg.find_first_not_of("abhiV", 1) >= at) return arg;
  }
  return std::string{'-', static_cast<char>(optopt)};
}

/// Whether the option word `word` asks for -i.
bool InPlace(std::string_view word) {
  if (word.starts_with("--"))
    return word.size() > 2 && std::string_view("--in-place").starts_with(word);
  return word.find('i') != std::string_view::npos;
}

/// The hint for `refused`, a word among `args` that is no option of the tool's: that TEXT goes
/// after "--", with the command that puts it there as TEXT where that leaves no operand over.
std::string DashHint(const std::vector<std::string>& args, const std::string& refused,
                     const std::string& program) {
  std::vector<std::string> options;
  std::vector<std::string> operands;
  bool ended = false;
  bool in_place = false;
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg == refused && !ended) continue;
    if (ended || arg == "-" || !arg.starts_with("-")) {
      operands.push_back(arg);
    } else if (arg == "--") {
      ended = true;
    } else {
      options.push_back(arg);
      in_place = in_place || InPlace(arg);
      if (TakesValue(arg) && at + 1 < args.size()) options.push_back(args[++at]);
    }
  }
  // TEXT is the last operand with -i, the second without.
  if (operands.empty() || (!in_place && operands.size() != 1)) {
    return _("a TEXT that starts with '-' goes after '--'");
  }
  operands.push_back(refused);
  // TRANSLATORS: %s is the command that puts TEXT after "--".
  return Format(_("a TEXT that starts with '-' goes after '--': %s"),
                CommandLine(program, options, operands));
}

}  // namespace

std::vector<std::string> OptionWords(const Invocation& invocation) {
  std::vector<std::string> words;
  if (invocation.in_place) words.emplace_back("-i");
  if (invocation.backup) words.emplace_back("-b");
  if (invocation.alias_from_file) words.emplace_back("-a");
  if (!invocation.encoding.empty()) words.insert(words.end(), {"-e", invocation.encoding});
  if (!invocation.in_place && invocation.output != "oto.txt") {
    words.insert(words.end(), {"-o", invocation.output});
  }
  return words;
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& options,
                        const std::vector<std::string>& operands) {
  std::string command = QuotedForShell(program.empty() ? "precomma" : program);
  // Appended, not added: GCC 12 takes " " + a string for an overlapping copy (bug 105329).
  for (const std::string& option : options) command.append(" ").append(QuotedForShell(option));
  const bool dashed = std::any_of(operands.begin(), operands.end(), [](const std::string& word) {
    return word.size() > 1 && word[0] == '-';
  });
  if (dashed) command += " --";
  for (const std::string& operand : operands) command.append(" ").append(QuotedForShell(operand));
  return command;
}

StatusOr<Invocation> ParseCommandLine(const std::vector<std::string>& args,
                                      const std::string& program) {
  std::vector<std::string> storage{"precomma"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  // Options anywhere, as GNU tools take them: getopt moves the operands behind them, in
  // their order, and "--" ends them. The messages are ours to print; optind 0 starts a new
  // parse.
  opterr = 0;
  optind = 0;
  Invocation invocation;
  bool in_place = false;
  bool output = false;
  for (int c; (c = getopt_long(argc, argv.data(), "abe:hio:V", kLongOptions, nullptr)) != -1;) {
    switch (c) {
      case 'a':
        invocation.alias_from_file = true;
        break;
      case 'b':
        invocation.backup = true;
        break;
      case 'e':
        invocation.encoding = optarg;
        break;
      case 'h':
        return Asking(Invocation::Action::kHelp);
      case 'i':
        in_place = true;
        break;
      case 'o':
        invocation.output = optarg;
        output = true;
        break;
      case 'V':
        return Asking(Invocation::Action::kVersion);
      default: {
        // A long option is a word of its own, which getopt has passed, as is an option that
        // lacks its value; a short one that is no option may stand among others, in a word
        // that getopt may not have passed.
        const bool passed = optopt == 0 || OptionOf(optopt) != nullptr;
        const std::string word =
            passed ? argv[static_cast<size_t>(optind) - 1] : ShortOptionWord(args);
        const std::string message = GetoptMessage(word);
        // What was meant may be a TEXT, such as "-C4" for an alias's suffix.
        if (OptionOf(optopt) != nullptr) return Status::Usage(message);
        // TRANSLATORS: %1$s is getopt's message, %2$s what to do about it.
        return Status::Usage(Format(_("%1$s; %2$s"), message, DashHint(args, word, program)));
      }
    }
  }
  // getopt has put the operands last, in their order, moving the pointers to the words.
  const std::vector<std::string> rest(argv.begin() + optind, argv.begin() + argc);
  invocation.in_place = in_place;
  if (rest.empty()) {
    // TRANSLATORS: %s is an example of a whole command.
    return Status::Usage(Format(_("missing operand: name the file, then TEXT, as in %s"),
                                CommandLine(program, {"-i", "-b"}, {"oto.ini", "_C4"})));
  }
  if (rest.size() == 1) {
    // TRANSLATORS: %1$s is the file given, %2$s the command with an example TEXT after it.
    return Status::Usage(Format(_("missing TEXT operand after '%1$s': the text to add to every "
                                  "alias comes next, as in %2$s"),
                                rest[0],
                                CommandLine(program, OptionWords(invocation), {rest[0], "_C4"})));
  }
  // With -i, every operand but TEXT is a file; without, TEXT is the second.
  const size_t text_at = in_place ? rest.size() - 1 : 1;
  invocation.inputs.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(text_at));
  invocation.input = rest[0];
  invocation.text = rest[text_at];
  invocation.ignored.assign(rest.begin() + static_cast<std::ptrdiff_t>(text_at) + 1, rest.end());
  // Where TEXT stood, found by its word's address, which getopt moved but did not copy.
  const char* text = argv[static_cast<size_t>(optind) + text_at];
  for (size_t at = 1; at < storage.size(); ++at) {
    if (storage[at].data() == text) invocation.text_index = at - 1;
  }
  if (in_place) {
    if (output) return Status::Usage(_("-i writes over INPUT itself, and takes no -o"));
    for (const std::string& input : invocation.inputs) {
      if (input == "-") {
        return Status::Usage(
            _("-i writes over INPUT, and standard input is no file to write over"));
      }
    }
    invocation.output = invocation.input;
  }
  return invocation;
}

}  // namespace precomma
