#include "command_line.h"

#include <string_view>

namespace precomma {

namespace {

Invocation UsageError(std::string error) {
  Invocation invocation;
  invocation.action = Invocation::Action::kUsageError;
  invocation.error = std::move(error);
  return invocation;
}

Invocation Asking(Invocation::Action action) {
  Invocation invocation;
  invocation.action = action;
  return invocation;
}

}  // namespace

Invocation ParseCommandLine(const std::vector<std::string>& args) {
  Invocation invocation;
  size_t next = 0;
  while (next < args.size()) {
    std::string_view arg = args[next];
    if (arg.size() < 2 || arg[0] != '-') break;
    ++next;
    if (arg == "--") break;
    if (arg == "--help") return Asking(Invocation::Action::kHelp);
    if (arg == "--version") return Asking(Invocation::Action::kVersion);
    if (arg.starts_with("--output=")) {
      invocation.output = arg.substr(arg.find('=') + 1);
    } else if (arg == "--output") {
      if (next == args.size()) return UsageError("option '--output' requires an argument");
      invocation.output = args[next++];
    } else if (arg.starts_with("--")) {
      return UsageError("unrecognized option '" + std::string(arg) + "'");
    } else {
      for (size_t i = 1; i < arg.size(); ++i) {
        switch (arg[i]) {
          case 'h':
            return Asking(Invocation::Action::kHelp);
          case 'V':
            return Asking(Invocation::Action::kVersion);
          case 'o':
            if (i + 1 < arg.size()) {
              invocation.output = arg.substr(i + 1);
            } else if (next < args.size()) {
              invocation.output = args[next++];
            } else {
              return UsageError("option requires an argument -- 'o'");
            }
            i = arg.size();
            break;
          default:
            return UsageError("invalid option -- '" + std::string(1, arg[i]) + "'");
        }
      }
    }
  }
  if (next == args.size()) return UsageError("missing operand");
  if (next + 1 == args.size()) return UsageError("missing TEXT operand after '" + args[next] + "'");
  invocation.input = args[next];
  invocation.text = args[next + 1];
  invocation.text_index = next + 1;
  return invocation;
}

}  // namespace precomma
