#include "tool/command_line.h"

#include <getopt.h>

#include <cstddef>

#include "common/messages.h"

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

/// The message getopt_long would print for `arg`, the option it just refused.
std::string GetoptMessage(const std::string& arg) {
  const option* refused = OptionOf(optopt);
  if (refused == nullptr) {
    return optopt == 0
               ? Format(_("unrecognized option '%s'"), arg)
               : Format(_("invalid option -- '%s'"), std::string(1, static_cast<char>(optopt)));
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

}  // namespace

StatusOr<Invocation> ParseCommandLine(const std::vector<std::string>& args) {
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
        // A long option is a word of its own, which getopt has passed; a short one may stand
        // among others.
        const std::string word = argv[static_cast<size_t>(optind) - 1];
        std::string message = GetoptMessage(word);
        // What was meant may be a TEXT, such as "-x" for an alias's suffix.
        const std::string meant = optopt != 0 ? std::string{'-', static_cast<char>(optopt)} : word;
        const option* known = OptionOf(optopt);
        if (known == nullptr) {
          // TRANSLATORS: %1$s is getopt's message, %2$s the command that was perhaps meant.
          message = Format(_("%1$s; a TEXT that starts with '-' goes after '--': %2$s"), message,
                           "precomma -- INPUT " + meant);
        }
        return Status::Usage(message);
      }
    }
  }
  // getopt has put the operands last, in their order, moving the pointers to the words.
  const std::vector<std::string> rest(argv.begin() + optind, argv.begin() + argc);
  if (rest.empty()) return Status::Usage(_("missing operand"));
  if (rest.size() == 1) {
    return Status::Usage(Format(_("missing TEXT operand after '%s'"), rest[0]));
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
  invocation.in_place = in_place;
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
