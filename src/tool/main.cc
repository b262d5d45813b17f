#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "charset/charset.h"
#include "charset/charset_guard.h"
#include "common/messages.h"
#include "common/status.h"
#include "common/vectors.h"
#include "replace/files.h"
#include "rewrite/rewrite_file.h"
#include "system/platform.h"
#include "tool/command_line.h"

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

/// Says what `status` found wrong, if anything, and returns the exit status for it: 0 for
/// success, 1 for a file that could not be read or written, 2 for a command line that is
/// not one of the tool's or that it refuses.
int ExitStatus(const precomma::Status& status) {
  using Kind = precomma::Status::Kind;
  switch (status.kind()) {
    case Kind::kSuccess:
      return 0;
    case Kind::kSystemError:
      Complain(status.ToString());
      return 1;
    case Kind::kRefusal:
      Complain(status.ToString());
      return 2;
    case Kind::kUsage:
      precomma::WriteError("precomma: " + status.ToString() + "\n" + _(kUsage) +
                           _("Try 'precomma --help' for more information.\n"));
      return 2;
  }
  return 1;
}

precomma::Status Print(const std::string& text) {
  if (!precomma::WriteOutput(text)) return precomma::Status::FromErrno("standard output");
  return {};
}

/// Keeps the kernels within the vector instructions that PRECOMMA_VECTORS names, if set.
precomma::Status LimitVectors() {
  const std::string name = precomma::Environment("PRECOMMA_VECTORS");
  if (name.empty()) return {};
  const std::optional<precomma::Vectors> vectors = precomma::ParseVectors(name);
  if (!vectors) {
    return precomma::Status::Refusal(
        "", precomma::Format(_("PRECOMMA_VECTORS is '%s'; it takes none, sse2, ssse3, avx2 or "
                               "avx512"),
                             name));
  }
  precomma::LimitVectors(*vectors);
  return {};
}

/// What every file's run takes: TEXT's character sets, the program as called and the command
/// as typed, the backup's suffix and the rewrite's options.
struct Setting {
  precomma::SystemCharsets charsets;
  std::string program;
  std::string command;
  precomma::RewriteOptions options;
};

/// The command that a hint gives to copy: the program as called, every option given, and
/// `operands`.
std::string Mended(const Setting& setting, const precomma::Invocation& invocation,
                   const std::vector<std::string>& operands) {
  return precomma::CommandLine(setting.program, precomma::OptionWords(invocation), operands);
}

/// A hint for a missing INPUT where TEXT names a file: the operands were given the other way.
std::string SwapHint(const precomma::Invocation& invocation, const Setting& setting,
                     const precomma::Status& status) {
  if (status.error() != std::errc::no_such_file_or_directory ||
      precomma::Exists(invocation.input) || !precomma::Exists(invocation.text)) {
    return "";
  }
  // TRANSLATORS: the hint after a file that was not found; %s is the command that was meant.
  return precomma::Format(_(" (INPUT comes first: %s)"),
                          Mended(setting, invocation, {invocation.text, invocation.input}));
}

/// A hint for a folder given where a file was meant: a bank's folder, whose oto.ini it names
/// with the command that takes it; empty where the folder has none.
std::string FolderHint(const precomma::Invocation& invocation, const Setting& setting,
                       const std::string& input, const precomma::Status& status) {
  if (status.error() != std::errc::is_a_directory) return "";
  const std::string_view separators = precomma::PathSeparators();
  std::string file = input;
  if (file.empty() || separators.find(file.back()) == std::string_view::npos) {
    file += separators.back();
  }
  file += "oto.ini";
  if (!precomma::Exists(file)) return "";
  std::vector<std::string> operands = invocation.inputs;
  std::replace(operands.begin(), operands.end(), input, file);
  operands.push_back(invocation.text);
  // TRANSLATORS: the hint after "is a directory"; %1$s is the file in it, %2$s the command.
  return precomma::Format(_("; the bank's file in it is %1$s: %2$s"), file,
                          Mended(setting, invocation, operands));
}

/// The arguments as typed, in UTF-8 from `charset`, each quoted as the shell takes it; empty
/// where one is not valid there.
std::string Command(const precomma::Arguments& arguments, const std::string& charset) {
  std::string command;
  for (const std::string& value : arguments.values) {
    const precomma::StatusOr<std::string> utf8 = precomma::Recode(value, charset, "UTF-8");
    if (!utf8.ok()) return "";
    if (!command.empty()) command += ' ';
    command += precomma::QuotedForShell(*utf8);
  }
  return command;
}

/// A hint for a missing INPUT: the folder that it was looked for in.
std::string WhereHint(const std::string& input, const precomma::Status& status) {
  if (status.error() != std::errc::no_such_file_or_directory || input.empty() ||
      status.file() != input) {
    return "";
  }
  const std::string_view separators = precomma::PathSeparators();
  const size_t last = input.find_last_of(separators);
  std::string folder = precomma::CurrentDirectory();
  if (last != std::string::npos) {
    const bool absolute = separators.find(input[0]) != std::string_view::npos ||
                          (precomma::HasDrives() && input.size() > 1 && input[1] == ':');
    folder = absolute ? input.substr(0, last + 1)
                      : folder + separators.back() + input.substr(0, last + 1);
  }
  if (folder.empty()) return "";
  // TRANSLATORS: the hint after a file that was not found; %s is a folder.
  return precomma::Format(_(" (looked for in the folder %s)"), folder);
}

/// A hint for a missing INPUT that is the first word of more operands than two: a name with
/// spaces, not quoted, that the shell cut in words.
std::string QuoteHint(const precomma::Invocation& invocation, const Setting& setting,
                      const precomma::Status& status) {
  if (status.error() != std::errc::no_such_file_or_directory || invocation.ignored.empty()) {
    return "";
  }
  std::vector<std::string> words = {invocation.input, invocation.text};
  words.insert(words.end(), invocation.ignored.begin(), invocation.ignored.end());
  std::string name = words[0];
  // The name that the words make, where it is a file, and TEXT after it.
  for (size_t next = 1; next + 1 < words.size(); ++next) {
    name.append(" ").append(words[next]);
    if (!precomma::Exists(name)) continue;
    std::vector<std::string> operands = {name};
    operands.insert(operands.end(), words.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                    words.end());
    // TRANSLATORS: the hint after a file that was not found; %s is the command that was meant.
    return precomma::Format(_(" (a name with spaces goes in quotes: %s)"),
                            Mended(setting, invocation, operands));
  }
  return _(" (a name with spaces goes in quotes)");
}

/// What to do for the entries without an alias of `input` to be named after their files: the
/// command with -a, after the one that puts the old file back where -i replaced it; empty
/// where -i kept no backup.
std::string AliaslessHint(const precomma::Invocation& invocation, const Setting& setting,
                          const std::string& input) {
  precomma::Invocation again = invocation;
  again.alias_from_file = true;
  const std::string command = Mended(setting, again, {input, invocation.text});
  if (!invocation.in_place) {
    return precomma::Format(_("; to name them so, run again with -a: %s"), command);
  }
  if (!invocation.backup) return "";
  const std::string restore = precomma::MoveCommand(input + setting.options.backup_suffix, input);
  // TRANSLATORS: %s is two commands: the one that puts the old file back, and the one with -a.
  return precomma::Format(_("; to name them so, put the old file back and run again with -a: "
                            "%s"),
                          restore + " && " + command);
}

/// Says once what became of the entries without an alias, where INPUT has any, and what -a
/// would make of them.
void SayAliasless(const precomma::Invocation& invocation, const Setting& setting,
                  const std::string& input, const precomma::Aliasless& aliasless) {
  if (aliasless.count == 0) return;
  Complain(input + ": " +
           (aliasless.count == 1
                ? precomma::Format(_("1 entry has no alias (line %s): it got TEXT alone as its "
                                     "alias; with -a, the file's name goes before TEXT, as UTAU "
                                     "names such an entry"),
                                   aliasless.first_line)
                // TRANSLATORS: %1$s is how many entries, %2$s the line of the first.
                : precomma::Format(_("%1$s entries have no alias (the first on line %2$s): each "
                                     "got TEXT alone as its alias; with -a, the file's name goes "
                                     "before TEXT, as UTAU names such an entry"),
                                   aliasless.count, aliasless.first_line)) +
           AliaslessHint(invocation, setting, input));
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

/// Looks up what every file's run takes, refusing what the command line alone shows wrong.
precomma::Status MakeSetting(const precomma::Arguments& arguments,
                             const precomma::Invocation& invocation, Setting* setting) {
  if (precomma::Status limited = LimitVectors(); !limited.ok()) return limited;
  if (const std::string& fault = arguments.faults[invocation.text_index]; !fault.empty()) {
    // TRANSLATORS: %s says what is wrong with TEXT, as "not valid UTF-16".
    return precomma::Status::Refusal("", precomma::Format(_("TEXT is %s"), _(fault.c_str())));
  }
  // The locale is looked up only where TEXT may need converting: it costs a small job.
  const bool plain = precomma::IsAscii(invocation.text) && invocation.encoding.empty();
  const precomma::StatusOr<precomma::SystemCharsets> charsets =
      plain ? precomma::SystemCharsets{"UTF-8", "UTF-8"} : precomma::LookUpSystemCharsets();
  if (!charsets.ok()) return charsets.status();
  setting->charsets = *charsets;
  setting->program = arguments.program;
  if (invocation.encoding.empty()) setting->command = Command(arguments, charsets->arguments);
  // As in GNU tools.
  const precomma::StatusOr<std::string> backup_suffix =
      invocation.backup ? precomma::BackupSuffix(precomma::Environment("SIMPLE_BACKUP_SUFFIX"))
                        : std::string();
  if (!backup_suffix.ok()) return backup_suffix.status();
  setting->options.backup_suffix = *backup_suffix;
  setting->options.alias_from_file = invocation.alias_from_file;
  return {};
}

/// The guard that chooses TEXT's bytes for one file.
precomma::StatusOr<std::unique_ptr<precomma::CharsetGuard>> MakeGuard(
    const precomma::Invocation& invocation, const Setting& setting) {
  auto guard = precomma::CharsetGuard::Make(
      invocation.text, setting.charsets.arguments,
      precomma::FromNotepadLabel(invocation.encoding, setting.charsets.files),
      setting.charsets.files);
  if (!guard.ok() &&
      guard.status().error() == precomma::MakeError(precomma::PrecommaError::kUnknownCharset)) {
    const std::string nearest = precomma::NearestCharset(invocation.encoding);
    if (nearest.empty() || invocation.encoding.empty()) return guard;
    precomma::Invocation named = invocation;
    named.encoding = nearest;
    std::vector<std::string> operands = invocation.inputs;
    operands.push_back(invocation.text);
    return precomma::Status(guard.status())
        // TRANSLATORS: %1$s is the set meant, %2$s the command that names it.
        .Noted(precomma::Format(_("; with %1$s: %2$s"), nearest, Mended(setting, named, operands)));
  }
  if (guard.ok() && !setting.command.empty()) {
    // The advice's command is UTF-8, as the lines that messages show are.
    const precomma::StatusOr<std::string> program = precomma::Recode(
        precomma::QuotedForShell(setting.program), setting.charsets.arguments, "UTF-8");
    if (program.ok()) (*guard)->SetCommand(*program, setting.command);
  }
  return guard;
}

/// The output of `input`: the file itself with -i.
const std::string& OutputOf(const precomma::Invocation& invocation, const std::string& input) {
  return invocation.in_place ? input : invocation.output;
}

/// Checks each of several files before any is changed: that it is a file that can be read,
/// and that TEXT can go into its character set.
precomma::Status CheckEvery(const precomma::Invocation& invocation, const Setting& setting) {
  for (const std::string& input : invocation.inputs) {
    // Before it is opened: a pipe would wait for a writer.
    if (precomma::IsSpecialFile(input)) {
      return precomma::Status::Refusal(input, _("not a regular file, which -i replaces"));
    }
    auto guard = MakeGuard(invocation, setting);
    if (!guard.ok()) return guard.status();
    precomma::Status checked =
        precomma::CheckRewrite(input, OutputOf(invocation, input), **guard, setting.options);
    if (!checked.ok()) {
      const std::string hint = FolderHint(invocation, setting, input, checked);
      return std::move(checked).Noted(hint);
    }
  }
  return {};
}

/// What a second run is told: that every alias of `input` already ends with TEXT, and with
/// -i, how to add it again all the same.
std::string RepeatMessage(const precomma::Invocation& invocation, const Setting& setting,
                          const std::string& input) {
  if (!invocation.in_place) {
    // TRANSLATORS: %1$s is TEXT, %2$s the output file.
    return precomma::Format(_("every alias already ends with %1$s (run twice?); %2$s has it twice"),
                            invocation.text, invocation.output);
  }
  // The file is its own output, as -i makes it, but without the check.
  precomma::Invocation again = invocation;
  again.in_place = false;
  again.output = input;
  const std::string command = Mended(setting, again, {input, invocation.text});
  return precomma::Format(
      // TRANSLATORS: %1$s is TEXT, %2$s the command that adds it again.
      _("every alias already ends with %1$s (run twice?); nothing changed; to add it again: %2$s"),
      invocation.text, command);
}

/// Rewrites `input`; a failure of a single file's run gets the hints that its command line
/// may need.
precomma::Status RewriteOne(const precomma::Invocation& invocation, const Setting& setting,
                            const std::string& input) {
  auto guard = MakeGuard(invocation, setting);
  if (!guard.ok()) return guard.status();
  precomma::RewriteOptions options = setting.options;
  if (invocation.in_place) options.repeat_refusal = RepeatMessage(invocation, setting, input);
  precomma::StatusOr<precomma::Rewritten> rewritten =
      precomma::RewriteFile(input, OutputOf(invocation, input), **guard, options);
  if (rewritten.ok()) {
    if (rewritten->repeated) Complain(input + ": " + RepeatMessage(invocation, setting, input));
    if (!invocation.alias_from_file) SayAliasless(invocation, setting, input, rewritten->aliasless);
    return {};
  }
  precomma::Status status = rewritten.status();
  if (std::string folder = FolderHint(invocation, setting, input, status); !folder.empty()) {
    return std::move(status).Noted(folder);
  }
  if (status.kind() != precomma::Status::Kind::kSystemError || invocation.inputs.size() > 1) {
    return status;
  }
  std::string hint = SwapHint(invocation, setting, status);
  if (hint.empty()) hint = QuoteHint(invocation, setting, status);
  if (hint.empty()) hint = WhereHint(input, status);
  return std::move(status).Noted(hint);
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
  Setting setting;
  if (precomma::Status made = MakeSetting(arguments, invocation, &setting); !made.ok()) {
    return ExitStatus(made);
  }
  if (invocation.inputs.size() > 1) {
    if (precomma::Status checked = CheckEvery(invocation, setting); !checked.ok()) {
      return ExitStatus(checked);
    }
  }
  int worst = 0;
  for (const std::string& input : invocation.inputs) {
    worst = std::max(worst, ExitStatus(RewriteOne(invocation, setting, input)));
    // Ctrl+C, held while the names changed, ends the process as it would have.
    if (const std::optional<int> interrupted = precomma::ExitStatusOfHeldInterrupt()) {
      return *interrupted;
    }
  }
  return worst;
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
