#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "charset.h"
#include "command_line.h"
#include "rewrite_file.h"
#include "status.h"
#ifdef _WIN32
#include <windows.h>

#include "windows_text.h"
#endif

namespace {

constexpr char kUsage[] = "Usage: precomma [OPTION]... INPUT TEXT\n";

constexpr char kHelp[] =
    "Insert TEXT before the first comma of every line of INPUT and write the result\n"
    "to oto.txt in the current directory.\n"
    "\n"
    "  -e, --encoding=CHARSET  write TEXT in CHARSET, the character set of INPUT\n"
    "                          (UTF-8, SHIFT_JIS, EUC-JP, WINDOWS-1252, GBK, BIG5,\n"
    "                          EUC-KR, a code page number, ...)\n"
    "  -o, --output=FILE       write to FILE instead of oto.txt ('-' for standard output)\n"
    "  -h, --help              display this help and exit\n"
    "  -V, --version           output version information and exit\n"
    "\n"
    "With INPUT '-', read standard input. Lines without a comma are copied unchanged,\n"
    "and every byte of INPUT, line ends included, is kept as it is. The output file\n"
    "is replaced only once the whole output has been written, so INPUT may be the\n"
    "output file itself; after a failure the old file is left as it was.\n"
    "\n"
#ifdef _WIN32
    "Without -e, TEXT is written in the ANSI code page.\n"
#else
    "Without -e, TEXT is written as given, byte for byte.\n"
#endif
    "\n"
    "Exit status: 0 on success, 1 if a file could not be read or written, 2 if the\n"
    "command line is wrong or TEXT cannot be written in the character set.\n";

/// Reports a failure; if standard error itself fails, the exit status still tells.
void Complain(const std::string& message) {
  (void)std::fprintf(stderr, "precomma: %s\n", message.c_str());
}

int Usage(const std::string& error) {
  Complain(error);
  (void)std::fprintf(stderr, "%sTry 'precomma --help' for more information.\n", kUsage);
  return 2;
}

int Print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    Complain(precomma::Status::LastError("standard output").ToString());
    return 1;
  }
  return 0;
}

int Run(const precomma::Invocation& invocation) {
  using Action = precomma::Invocation::Action;
  switch (invocation.action) {
    case Action::kUsageError:
      return Usage(invocation.error);
    case Action::kHelp:
      return Print(std::string(kUsage) + kHelp);
    case Action::kVersion:
      return Print("precomma " PRECOMMA_VERSION "\n");
    case Action::kRewrite:
      break;
  }
  precomma::Status status;
  try {
    status = precomma::RewriteFile(invocation.input, invocation.output, invocation.text);
  } catch (const std::bad_alloc&) {
    // Caught, so that the new file is discarded on the way out.
    Complain("cannot allocate memory");
    return 1;
  }
  if (!status.ok()) {
    Complain(status.ToString());
    return 1;
  }
  return 0;
}

/// Runs `invocation` with its TEXT converted from the character set `from` to `to`.
int RunWithTextIn(precomma::Invocation invocation, std::string_view from, std::string_view to) {
  precomma::Recoded text = precomma::Recode(invocation.text, from, to);
  if (!text.error.empty()) return Usage(text.error);
  invocation.text = std::move(text.text);
  return Run(invocation);
}

}  // namespace

#ifdef _WIN32
// The arguments are taken whole from the wide command line; TEXT goes into the ANSI code page
// that the user's files are normally written in, unless -e names another.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(precomma::ToUtf8(argv[i]));
  precomma::Invocation invocation = precomma::ParseCommandLine(args);
  if (invocation.action != precomma::Invocation::Action::kRewrite) return Run(invocation);
  if (precomma::FromUtf8(invocation.text) != argv[1 + invocation.text_index]) {
    return Usage("TEXT is not valid UTF-16");
  }
  const std::string to =
      invocation.encoding.empty() ? std::to_string(GetACP()) : invocation.encoding;
  return RunWithTextIn(invocation, "UTF-8", to);
}
#else
int main(int argc, char** argv) {
  precomma::Invocation invocation =
      precomma::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (invocation.action != precomma::Invocation::Action::kRewrite || invocation.encoding.empty()) {
    return Run(invocation);
  }
  return RunWithTextIn(invocation, precomma::CommandLineCharset(), invocation.encoding);
}
#endif
