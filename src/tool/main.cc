#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/status.h"
#include "system/platform.h"
#include "tool/command_line.h"
#include "tool/file_run.h"

namespace {

const char* const kUsage =
    N_("Usage: precomma [OPTION]... INPUT TEXT\n"
       "  or:  precomma -i [-b] [-a] FILE... TEXT\n");

const char* const kHelp =
    // TRANSLATORS: %s is a sentence that says which character set is the system's.
    N_("Insert TEXT before the first comma of every line of INPUT and write the result\n"
       "to oto.txt in the current directory, or over INPUT itself with -i.\n"
       "\n"
       "  -a, --alias-from-file   name an entry without an alias (a.wav=,...) after its\n"
       "                          file, as UTAU does, before TEXT (a.wav=a_C4,...)\n"
       "  -b, --backup            keep the replaced file as FILE~\n"
       "  -e, --encoding=CHARSET  the character set of INPUT, where INPUT does not show\n"
       "                          it (SHIFT_JIS, GBK, BIG5, CP949, WINDOWS-1252, EUC-JP,\n"
       "                          UTF-8, UTF-16LE, UTF-16BE, a code page number, ...)\n"
       "  -i, --in-place          write the result over INPUT (with -b, keep it as INPUT~);\n"
       "                          with -i, every operand but the last is a FILE\n"
       "  -o, --output=FILE       write to FILE instead of oto.txt ('-' for standard output)\n"
       "  -h, --help              display this help and exit\n"
       "  -V, --version           output version information and exit\n"
       "\n"
       "Options may come before or after INPUT and TEXT; a TEXT that starts with '-'\n"
       "comes after '--' (precomma -- oto.ini -x). With INPUT '-', read standard input.\n"
       "Lines without a comma are copied unchanged, and every byte of INPUT, line ends\n"
       "included, is kept as it is. A file is replaced only once the whole result has\n"
       "been written; after a failure the old file is left as it was. Without -i,\n"
       "operands after TEXT change nothing; with -i, each FILE is checked before any is\n"
       "changed. The backup suffix is ~, or SIMPLE_BACKUP_SUFFIX.\n"
       "\n"
       "  precomma -i -b oto.ini _C4    add _C4 to every alias of oto.ini, keeping oto.ini~\n"
       "  precomma -i -b */oto.ini _C4  the same in every folder's oto.ini\n"
       "\n"
       "TEXT is written in the character set of INPUT: UTF-16 or UTF-8 where INPUT starts\n"
       "with a byte-order mark, UTF-8 where its bytes are UTF-8, otherwise the system's\n"
       "set, where INPUT reads as text in that set and not in another. %s"
       "A file is never left in two character sets: what cannot be told is refused,\n"
       "showing a line as it reads in each set that it may be in.\n"
       "\n"
       "Exit status: 0 on success, 1 if a file could not be read or written, 2 if the\n"
       "command line is wrong or TEXT cannot be written in the file's character set.\n");

void Complain(const std::string& message) { precomma::WriteError("precomma: " + message + "\n"); }

/// Says what `status` found wrong, if anything, and returns the exit status for it.
int ExitStatus(const precomma::Status& status) {
  using Kind = precomma::Status::Kind;
  if (status.kind() == Kind::kUsage) {
    precomma::WriteError("precomma: " + status.ToString() + "\n" + _(kUsage) +
                         _("Try 'precomma --help' for more information.\n"));
  } else if (!status.ok()) {
    Complain(status.ToString());
  }
  return precomma::ExitCode(status);
}

/// Says what became of a file, as the command line's messages say it; returns its exit status.
int Report(const precomma::FileRun& run) {
  for (const std::string& notice : run.notices) Complain(notice);
  return ExitStatus(run.status);
}

precomma::Status Print(const std::string& text) {
  if (!precomma::WriteOutput(text)) return precomma::Status::FromErrno("standard output");
  return {};
}

/// Says that memory ran out, allocating none; returns the exit status.
int NoMemory() {
  // Said in English: a translation could need memory.
  (void)std::fputs("precomma: cannot allocate memory\n", stderr);
  return 1;
}

/// Ends the process on an exception that nothing caught: a failed allocation outside the
/// rewrite, or one for which the C++ runtime could not allocate even the exception that
/// reports it, and so ends the process with none.
[[noreturn]] void Terminate() {
  // Nothing unwinds from here: a temporary name that the new file had from the start goes
  // now.
  precomma::RemoveTemporaryNames();
  bool memory = true;
  if (const std::exception_ptr exception = std::current_exception()) {
    try {
      std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
    } catch (...) {
      memory = false;
    }
  }
  if (!memory) std::abort();
  std::_Exit(NoMemory());
}

/// The option that an operand such as "/i", Windows' way of writing one, was meant as, where
/// no file has that name; empty otherwise.
std::string MeantAsOption(const precomma::Invocation& invocation) {
  std::vector<std::string> operands = invocation.inputs;
  operands.push_back(invocation.text);
  operands.insert(operands.end(), invocation.ignored.begin(), invocation.ignored.end());
  for (const std::string& operand : operands) {
    if (operand.size() == 2 && operand[0] == '/' &&
        std::string_view("abeiohBAEIOH").find(operand[1]) != std::string_view::npos &&
        !precomma::Exists(operand)) {
      return precomma::Format(
          // TRANSLATORS: %s is the option meant, as "-i".
          _("options start with '-': %s"),
          std::string{'-',
                      static_cast<char>(std::tolower(static_cast<unsigned char>(operand[1])))});
    }
  }
  return "";
}

/// Runs precomma on the command line `invocation`, which `arguments` hold; says what went
/// wrong, and returns the exit status: the worst of the files'.
int Run(const precomma::Arguments& arguments, const precomma::Invocation& invocation) {
  using Action = precomma::Invocation::Action;
  switch (invocation.action) {
    case Action::kHelp:
      return ExitStatus(Print(std::string(_(kUsage)) +
                              precomma::Format(_(kHelp), _(precomma::SystemCharsetInHelp()))));
    case Action::kVersion:
      return ExitStatus(Print("precomma " PRECOMMA_VERSION "\n"));
    case Action::kRewrite:
      break;
  }
  if (const std::string meant = MeantAsOption(invocation); !meant.empty()) {
    return ExitStatus(precomma::Status::Usage(meant));
  }
  for (const std::string& operand : invocation.ignored) {
    // "-" alone names standard input; anything else with a dash was meant as an option, and
    // stands after "--".
    const bool option = operand.size() > 1 && operand[0] == '-';
    Complain(option
                 ? precomma::Format(
                       _("ignoring extra operand '%s' (after '--', no word is an option)"), operand)
                 : precomma::Format(_("ignoring extra operand '%s'"), operand));
  }
  return precomma::RewriteFiles(arguments, invocation, Report);
}

}  // namespace

int precomma::ToolMain(const std::function<Arguments()>& read_arguments) {
  std::set_terminate(Terminate);
  const Arguments arguments = read_arguments();
  const StatusOr<Invocation> invocation = ParseCommandLine(arguments.values, arguments.program);
  if (!invocation.ok()) return ExitStatus(invocation.status());
  try {
    return Run(arguments, *invocation);
  } catch (const std::bad_alloc&) {
    // Caught, so that the new file is discarded on the way out.
    return NoMemory();
  }
}
