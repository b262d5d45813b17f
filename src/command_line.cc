#include "command_line.h"

#include <getopt.h>

#include <cstddef>

namespace precomma {

namespace {

const option kLongOptions[] = {
    {"backup", no_argument, nullptr, 'b'},  {"encoding", required_argument, nullptr, 'e'},
    {"help", no_argument, nullptr, 'h'},    {"output", required_argument, nullptr, 'o'},
    {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0},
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
    return optopt == 0 ? "unrecognized option '" + arg + "'"
                       : "invalid option -- '" + std::string(1, static_cast<char>(optopt)) + "'";
  }
  const std::string name = refused->name;
  if (refused->has_arg == no_argument) return "option '--" + name + "' doesn't allow an argument";
  // An option that lacks its argument ends its word, which getopt has passed: `arg` is it.
  if (arg.starts_with("--")) return "option '--" + name + "' requires an argument";
  return "option requires an argument -- '" + std::string(1, static_cast<char>(refused->val)) + "'";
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

  // '+': options end at the first operand, so that TEXT may start with '-'. The messages are
  // ours to print; optind 0 starts a new parse.
  opterr = 0;
  optind = 0;
  Invocation invocation;
  for (int c; (c = getopt_long(argc, argv.data(), "+be:ho:V", kLongOptions, nullptr)) != -1;) {
    switch (c) {
      case 'b':
        invocation.backup = true;
        break;
      case 'e':
        invocation.encoding = optarg;
        break;
      case 'h':
        return Asking(Invocation::Action::kHelp);
      case 'o':
        invocation.output = optarg;
        break;
      case 'V':
        return Asking(Invocation::Action::kVersion);
      default:
        return Status::Usage(GetoptMessage(storage[static_cast<size_t>(optind) - 1]));
    }
  }
  const auto next = static_cast<size_t>(optind) - 1;
  if (next == args.size()) return Status::Usage("missing operand");
  if (next + 1 == args.size()) {
    return Status::Usage("missing TEXT operand after '" + args[next] + "'");
  }
  invocation.input = args[next];
  invocation.text = args[next + 1];
  invocation.text_index = next + 1;
  invocation.ignored.assign(args.begin() + static_cast<std::ptrdiff_t>(next + 2), args.end());
  return invocation;
}

}  // namespace precomma
