#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "charset.h"
#include "command_line.h"
#include "files.h"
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
    "  -b, --backup            keep the replaced output file as FILE~\n"
    "  -e, --encoding=CHARSET  the character set of INPUT, where INPUT does not show\n"
    "                          it (SHIFT_JIS, EUC-JP, WINDOWS-1252, GBK, BIG5, EUC-KR,\n"
    "                          UTF-8, UTF-16LE, UTF-16BE, a code page number, ...)\n"
    "  -o, --output=FILE       write to FILE instead of oto.txt ('-' for standard output)\n"
    "  -h, --help              display this help and exit\n"
    "  -V, --version           output version information and exit\n"
    "\n"
    "With INPUT '-', read standard input. Lines without a comma are copied unchanged,\n"
    "and every byte of INPUT, line ends included, is kept as it is. The output file\n"
    "is replaced only once the whole output has been written, so INPUT may be the\n"
    "output file itself; after a failure the old file is left as it was. Operands\n"
    "after TEXT change nothing. The backup suffix is ~, or SIMPLE_BACKUP_SUFFIX.\n"
    "\n"
    "TEXT is written in the character set of INPUT: UTF-16 or UTF-8 where INPUT starts\n"
    "with a byte-order mark, UTF-8 where its bytes are UTF-8, otherwise the system's\n"
#ifdef _WIN32
    "code page (Shift_JIS on a Japanese Windows, Windows-1252 in Western Europe).\n"
#else
    "(the locale's). Where that is UTF-8 too, a file in another set must be named.\n"
#endif
    "Every byte of INPUT must decode in a set other than UTF-8 that takes TEXT, and\n"
    "a detector must find no other. A file is never left in two character sets:\n"
    "what cannot be told is refused.\n"
    "\n"
    "Exit status: 0 on success, 1 if a file could not be read or written, 2 if the\n"
    "command line is wrong or TEXT cannot be written in the file's character set.\n";

/// Writes `text` to standard error; if that fails, the exit status still tells.
void WriteError(const std::string& text) {
#ifdef _WIN32
  // A console shows Unicode as such; a file or pipe takes UTF-8.
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode)) {
    const std::wstring wide = precomma::FromUtf8(text);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
#endif
  (void)std::fputs(text.c_str(), stderr);
}

void Complain(const std::string& message) { WriteError("precomma: " + message + "\n"); }

int Usage(const std::string& error) {
  WriteError("precomma: " + error + "\n" + kUsage +
             "Try 'precomma --help' for more information.\n");
  return 2;
}

/// Refuses to rewrite, for `reason`: exit status 2, and nothing changed.
int Refuse(const std::string& reason) {
  Complain(reason);
  return 2;
}

int Print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    Complain(precomma::Status::FromErrno("standard output").ToString());
    return 1;
  }
  return 0;
}

/// The suffix of backups: SIMPLE_BACKUP_SUFFIX, as in GNU tools, or "~".
std::string BackupSuffix() {
#ifdef _WIN32
  const wchar_t* wide = _wgetenv(L"SIMPLE_BACKUP_SUFFIX");
  const std::string suffix = wide != nullptr ? precomma::ToUtf8(wide) : "";
#else
  const char* narrow = std::getenv("SIMPLE_BACKUP_SUFFIX");
  const std::string suffix = narrow != nullptr ? narrow : "";
#endif
  // A suffix that leads into another directory is no suffix.
  return suffix.empty() || suffix.find_first_of("/\\") != std::string::npos ? "~" : suffix;
}

/// A hint for a missing INPUT where TEXT names a file: the operands were given the other way.
std::string SwapHint(const precomma::Invocation& invocation, const precomma::Status& status) {
  if (status.error() != std::errc::no_such_file_or_directory ||
      precomma::Exists(invocation.input) || !precomma::Exists(invocation.text)) {
    return "";
  }
  return " (INPUT comes first: precomma " + invocation.text + " " + invocation.input + ")";
}

/// Runs `invocation`, whose TEXT is in the character set `text_charset`; `fallback` is the
/// system's own for files that are not UTF-8.
int Run(const precomma::Invocation& invocation, const std::string& text_charset,
        const std::string& fallback) {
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
  for (const std::string& operand : invocation.ignored) {
    // "-" alone names standard input; anything else with a dash was meant as an option.
    const bool option = operand.size() > 1 && operand[0] == '-';
    Complain("ignoring extra operand '" + operand + "'" +
             (option ? " (options go before INPUT)" : ""));
  }
  precomma::TextChoice choice(invocation.text, text_charset, invocation.encoding, fallback);
  // Said in one line, as what is wrong is no matter of usage.
  if (!choice.command_line_error().empty()) return Refuse(choice.command_line_error());
  precomma::Status status;
  try {
    const std::string backup =
        invocation.backup && invocation.output != "-" ? invocation.output + BackupSuffix() : "";
    status = precomma::RewriteFile(invocation.input, invocation.output, choice, backup);
  } catch (const std::bad_alloc&) {
    // Caught, so that the new file is discarded on the way out.
    Complain("cannot allocate memory");
    return 1;
  }
  if (status.refused()) return Refuse(status.ToString());
  if (!status.ok()) {
    Complain(status.ToString() + SwapHint(invocation, status));
    return 1;
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
// The arguments are taken whole from the wide command line, in Unicode; files that are not
// UTF-8 are taken to be in the ANSI code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(precomma::ToUtf8(argv[i]));
  precomma::Invocation invocation = precomma::ParseCommandLine(args);
  if (invocation.action == precomma::Invocation::Action::kRewrite &&
      precomma::FromUtf8(invocation.text) != argv[1 + invocation.text_index]) {
    return Refuse("TEXT is not valid UTF-16");
  }
  return Run(invocation, "UTF-8", std::to_string(GetACP()));
}
#else
int main(int argc, char** argv) {
  precomma::Invocation invocation =
      precomma::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  // The locale is looked up only where TEXT may need converting: it costs a small job.
  const bool plain = precomma::IsAscii(invocation.text) && invocation.encoding.empty();
  const std::string charset = plain ? "UTF-8" : precomma::CommandLineCharset();
  return Run(invocation, charset, charset);
}
#endif
