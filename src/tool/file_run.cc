#include "tool/file_run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "charset/charset.h"
#include "charset/charset_guard.h"
#include "common/messages.h"
#include "common/vectors.h"
#include "replace/files.h"
#include "rewrite/rewrite_file.h"

namespace precomma {

namespace {

/// Keeps the kernels within the vector instructions that PRECOMMA_VECTORS names, if set.
Status LimitVectors() {
  const std::string name = Environment("PRECOMMA_VECTORS");
  if (name.empty()) return {};
  const std::optional<Vectors> vectors = ParseVectors(name);
  if (!vectors) {
    return Status::Refusal("",
                           Format(_("PRECOMMA_VECTORS is '%s'; it takes none, sse2, ssse3, avx2 or "
                                    "avx512"),
                                  name));
  }
  LimitVectors(*vectors);
  return {};
}

/// What every file's run takes: TEXT's character sets, the program as called and the command
/// as typed, the backup's suffix and the rewrite's options.
struct Setting {
  SystemCharsets charsets;
  std::string program;
  /// The program as called and the arguments as typed, in UTF-8, for the advice of a set;
  /// none where an argument is not valid in the arguments' set.
  std::string advice_program;
  std::vector<std::string> words;
  /// Which of `words` is TEXT.
  size_t text_word = 0;
  RewriteOptions options;
};

/// The command that a hint gives to copy: the program as called, every option given, and
/// `operands`.
std::string Mended(const Setting& setting, const Invocation& invocation,
                   const std::vector<std::string>& operands) {
  return CommandLine(setting.program, OptionWords(invocation), operands);
}

/// A hint for a missing INPUT where TEXT names a file: the operands were given the other way.
std::string SwapHint(const Invocation& invocation, const Setting& setting, const Status& status) {
  if (status.error() != std::errc::no_such_file_or_directory || Exists(invocation.input) ||
      !Exists(invocation.text)) {
    return "";
  }
  // TRANSLATORS: the hint after a file that was not found; %s is the command that was meant.
  return Format(_(" (INPUT comes first: %s)"),
                Mended(setting, invocation, {invocation.text, invocation.input}));
}

/// A hint for a missing INPUT: the folder that it was looked for in, or that a wildcard does
/// not stand for folders.
std::string WhereHint(const std::string& input, const Status& status) {
  if (status.kind() != Status::Kind::kSystemError || input.empty() || status.file() != input) {
    return "";
  }
  const std::string_view separators = PathSeparators();
  const size_t last = input.find_last_of(separators);
  // Windows' runtime expands a wildcard in the last part of a name only: "*\oto.ini" stays,
  // a name that Windows calls invalid, and that POSIX systems do not find.
  if (last != std::string::npos && input.find_first_of("*?") < last) {
    return _(
        " (a wildcard stands for names in the last part of a path only, as in C4\\*.ini, "
        "not for folders: run it in each folder)");
  }
  if (status.error() != std::errc::no_such_file_or_directory) return "";
  std::string folder = CurrentDirectory();
  if (last != std::string::npos) {
    const bool absolute = separators.find(input[0]) != std::string_view::npos ||
                          (HasDrives() && input.size() > 1 && input[1] == ':');
    folder = absolute ? input.substr(0, last + 1)
                      : folder + separators.back() + input.substr(0, last + 1);
  }
  if (folder.empty()) return "";
  // TRANSLATORS: the hint after a file that was not found; %s is a folder.
  return Format(_(" (looked for in the folder %s)"), folder);
}

/// A hint for a folder given where a file was meant: a bank's folder, whose oto.ini it names
/// with the command that takes it; empty where the folder has none.
std::string FolderHint(const Invocation& invocation, const Setting& setting,
                       const std::string& input, const Status& status) {
  if (status.error() != std::errc::is_a_directory) return "";
  const std::string_view separators = PathSeparators();
  std::string file = input;
  if (file.empty() || separators.find(file.back()) == std::string_view::npos) {
    file += separators.back();
  }
  file += "oto.ini";
  if (!Exists(file)) return "";
  std::vector<std::string> operands = invocation.inputs;
  std::replace(operands.begin(), operands.end(), input, file);
  operands.push_back(invocation.text);
  // TRANSLATORS: the hint after "is a directory"; %1$s is the file in it, %2$s the command.
  return Format(_("; the bank's file in it is %1$s: %2$s"), file,
                Mended(setting, invocation, operands));
}

/// `value`, an argument in `charset`, in UTF-8. Plain ASCII is the same bytes in every set
/// that arguments come in, and needs no converter: most commands are all ASCII.
StatusOr<std::string> ArgumentInUtf8(const std::string& value, const std::string& charset) {
  if (IsAscii(value)) return value;
  return Recode(value, charset, "UTF-8");
}

/// The arguments as typed, in UTF-8 from `charset`; none where one is not valid there.
std::vector<std::string> CommandWords(const Arguments& arguments, const std::string& charset) {
  std::vector<std::string> words;
  for (const std::string& value : arguments.values) {
    StatusOr<std::string> utf8 = ArgumentInUtf8(value, charset);
    if (!utf8.ok()) return {};
    words.push_back(std::move(*utf8));
  }
  return words;
}

/// `words`, each quoted as the shell takes it.
std::string Quoted(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) {
    if (!command.empty()) command += ' ';
    command += QuotedForShell(word);
  }
  return command;
}

/// A hint for a missing INPUT that is the first word of more operands than two: a name with
/// spaces, not quoted, that the shell cut in words.
std::string QuoteHint(const Invocation& invocation, const Setting& setting, const Status& status) {
  if (status.error() != std::errc::no_such_file_or_directory || invocation.ignored.empty()) {
    return "";
  }
  std::vector<std::string> words = {invocation.input, invocation.text};
  words.insert(words.end(), invocation.ignored.begin(), invocation.ignored.end());
  std::string name = words[0];
  // The name that the words make, where it is a file, and TEXT after it.
  for (size_t next = 1; next + 1 < words.size(); ++next) {
    name.append(" ").append(words[next]);
    if (!Exists(name)) continue;
    std::vector<std::string> operands = {name};
    operands.insert(operands.end(), words.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                    words.end());
    // TRANSLATORS: the hint after a file that was not found; %s is the command that was meant.
    return Format(_(" (a name with spaces goes in quotes: %s)"),
                  Mended(setting, invocation, operands));
  }
  return _(" (a name with spaces goes in quotes)");
}

/// What to do for the entries without an alias of `input` to be named after their files: the
/// command with -a, after the one that puts the old file back where -i replaced it; empty
/// where -i kept no backup.
std::string AliaslessHint(const Invocation& invocation, const Setting& setting,
                          const std::string& input) {
  Invocation again = invocation;
  again.alias_from_file = true;
  const std::string command = Mended(setting, again, {input, invocation.text});
  if (!invocation.in_place) {
    return Format(_("; to name them so, run again with -a: %s"), command);
  }
  if (!invocation.backup) return "";
  const std::string restore = MoveCommand(input + setting.options.backup_suffix, input);
  // TRANSLATORS: %s is two commands: the one that puts the old file back, and the one with -a.
  return Format(_("; to name them so, put the old file back and run again with -a: %s"),
                restore + " && " + command);
}

/// What became of the entries without an alias, where `input` has any, and what -a would make
/// of them; empty where it has none.
std::string AliaslessNotice(const Invocation& invocation, const Setting& setting,
                            const std::string& input, const Aliasless& aliasless) {
  if (aliasless.count == 0) return "";
  return input + ": " +
         (aliasless.count == 1
              ? Format(_("1 entry has no alias (line %s): it got TEXT alone as its alias; with -a, "
                         "the file's name goes before TEXT, as UTAU names such an entry"),
                       aliasless.first_line)
              // TRANSLATORS: %1$s is how many entries, %2$s the line of the first.
              : Format(_("%1$s entries have no alias (the first on line %2$s): each got TEXT "
                         "alone as its alias; with -a, the file's name goes before TEXT, as UTAU "
                         "names such an entry"),
                       aliasless.count, aliasless.first_line)) +
         AliaslessHint(invocation, setting, input);
}

/// Looks up what every file's run takes, refusing what the command line alone shows wrong.
Status MakeSetting(const Arguments& arguments, const Invocation& invocation, Setting* setting) {
  if (Status limited = LimitVectors(); !limited.ok()) return limited;
  if (const std::string& fault = arguments.faults[invocation.text_index]; !fault.empty()) {
    // TRANSLATORS: %s says what is wrong with TEXT, as "not valid UTF-16".
    return Status::Refusal("", Format(_("TEXT is %s"), _(fault.c_str())));
  }
  // The locale is looked up only where TEXT may need converting: it costs a small job.
  const bool plain = IsAscii(invocation.text) && invocation.encoding.empty();
  const StatusOr<SystemCharsets> charsets =
      plain ? SystemCharsets{"UTF-8", "UTF-8"} : LookUpSystemCharsets();
  if (!charsets.ok()) return charsets.status();
  setting->charsets = *charsets;
  setting->program = arguments.program;
  if (invocation.encoding.empty()) {
    setting->words = CommandWords(arguments, charsets->arguments);
    setting->text_word = invocation.text_index;
    // UTF-8, as the lines that messages show are.
    const StatusOr<std::string> program =
        ArgumentInUtf8(CommandLine(arguments.program, {}, {}), charsets->arguments);
    if (program.ok()) setting->advice_program = *program;
  }
  // As in GNU tools.
  const StatusOr<std::string> backup_suffix =
      invocation.backup ? BackupSuffix(Environment("SIMPLE_BACKUP_SUFFIX")) : std::string();
  if (!backup_suffix.ok()) return backup_suffix.status();
  setting->options.backup_suffix = *backup_suffix;
  setting->options.alias_from_file = invocation.alias_from_file;
  return {};
}

/// Where -e names a set that cannot write TEXT but has a form of each of its characters that
/// it cannot (强 as 強 in Shift_JIS), the command with TEXT so; empty otherwise.
std::string OwnFormHint(const Invocation& invocation, const Setting& setting) {
  if (invocation.encoding.empty()) return "";
  const std::string named = FromNotepadLabel(invocation.encoding, setting.charsets.files);
  const StatusOr<std::string> utf8 = Recode(invocation.text, setting.charsets.arguments, "UTF-8");
  if (!utf8.ok()) return "";
  const std::string own = InOwnForm(*utf8, named);
  // The command must work as it stands: the set can be rewritten, and the form typed.
  if (own.empty() || !Recode(own, "UTF-8", named).ok()) return "";
  const StatusOr<std::string> typed = Recode(own, "UTF-8", setting.charsets.arguments);
  if (!typed.ok()) return "";
  std::vector<std::string> operands = invocation.inputs;
  operands.push_back(*typed);
  // TRANSLATORS: %s is the command with TEXT in the form that the set has.
  return Format(_("; with it: %s"), Mended(setting, invocation, operands));
}

/// The guard that chooses TEXT's bytes for one file.
StatusOr<std::unique_ptr<CharsetGuard>> MakeGuard(const Invocation& invocation,
                                                  const Setting& setting) {
  auto guard = CharsetGuard::Make(invocation.text, setting.charsets.arguments,
                                  FromNotepadLabel(invocation.encoding, setting.charsets.files),
                                  setting.charsets.files);
  if (!guard.ok() && guard.status().error() == MakeError(PrecommaError::kUnknownCharset)) {
    const std::string nearest = NearestCharset(invocation.encoding);
    if (nearest.empty() || invocation.encoding.empty()) return guard;
    Invocation named = invocation;
    named.encoding = nearest;
    std::vector<std::string> operands = invocation.inputs;
    operands.push_back(invocation.text);
    return Status(guard.status())
        // TRANSLATORS: %1$s is the set meant, %2$s the command that names it.
        .Noted(Format(_("; with %1$s: %2$s"), nearest, Mended(setting, named, operands)));
  }
  if (!guard.ok()) return Status(guard.status()).Noted(OwnFormHint(invocation, setting));
  if (!setting.words.empty() && !setting.advice_program.empty()) {
    (*guard)->SetCommand(setting.advice_program, Quoted(setting.words),
                         [words = setting.words, at = setting.text_word](const std::string& text) {
                           std::vector<std::string> typed = words;
                           if (at < typed.size()) typed[at] = text;
                           return Quoted(typed);
                         });
  }
  return guard;
}

/// The output of `input`: the file itself with -i.
const std::string& OutputOf(const Invocation& invocation, const std::string& input) {
  return invocation.in_place ? input : invocation.output;
}

/// Checks each of several files before any is changed: that it is a file that can be read,
/// and that TEXT can go into its character set.
Status CheckEvery(const Invocation& invocation, const Setting& setting) {
  for (const std::string& input : invocation.inputs) {
    // Before it is opened: a pipe would wait for a writer.
    if (IsSpecialFile(input)) {
      return Status::Refusal(input, _("not a regular file, which -i replaces"));
    }
    auto guard = MakeGuard(invocation, setting);
    if (!guard.ok()) return guard.status();
    Status checked = CheckRewrite(input, OutputOf(invocation, input), **guard, setting.options);
    if (!checked.ok()) {
      const std::string hint = FolderHint(invocation, setting, input, checked);
      return std::move(checked).Noted(hint);
    }
  }
  return {};
}

/// What a second run is told: that every alias of `input` already ends with TEXT, and with
/// -i, how to add it again all the same.
std::string RepeatMessage(const Invocation& invocation, const Setting& setting,
                          const std::string& input) {
  if (!invocation.in_place) {
    // TRANSLATORS: %1$s is TEXT, %2$s the output file.
    return Format(_("every alias already ends with %1$s (run twice?); %2$s has it twice"),
                  invocation.text, invocation.output);
  }
  // The file is its own output, as -i makes it, but without the check.
  Invocation again = invocation;
  again.in_place = false;
  again.output = input;
  const std::string command = Mended(setting, again, {input, invocation.text});
  return Format(
      // TRANSLATORS: %1$s is TEXT, %2$s the command that adds it again.
      _("every alias already ends with %1$s (run twice?); nothing changed; to add it again: %2$s"),
      invocation.text, command);
}

/// The failure `status` of `input`'s rewrite, with the hints that its command line may need.
Status Hinted(const Invocation& invocation, const Setting& setting, const std::string& input,
              Status status) {
  if (std::string folder = FolderHint(invocation, setting, input, status); !folder.empty()) {
    return std::move(status).Noted(folder);
  }
  if (status.kind() != Status::Kind::kSystemError || invocation.inputs.size() > 1) {
    return status;
  }
  std::string hint = SwapHint(invocation, setting, status);
  if (hint.empty()) hint = QuoteHint(invocation, setting, status);
  if (hint.empty()) hint = WhereHint(input, status);
  return std::move(status).Noted(hint);
}

/// Rewrites `input`; a failure of a single file's run gets the hints that its command line
/// may need.
FileRun RewriteOne(const Invocation& invocation, const Setting& setting, const std::string& input) {
  FileRun run{input, {}, {}, {}};
  auto guard = MakeGuard(invocation, setting);
  if (!guard.ok()) {
    run.status = guard.status();
    return run;
  }
  RewriteOptions options = setting.options;
  if (invocation.in_place) {
    options.repeat_refusal = [&] { return RepeatMessage(invocation, setting, input); };
  }
  StatusOr<Rewritten> rewritten = RewriteFile(input, OutputOf(invocation, input), **guard, options);
  if (rewritten.ok()) {
    if (rewritten->repeated) {
      run.notices.push_back(input + ": " + RepeatMessage(invocation, setting, input));
    }
    if (!invocation.alias_from_file) {
      if (std::string notice = AliaslessNotice(invocation, setting, input, rewritten->aliasless);
          !notice.empty()) {
        run.notices.push_back(std::move(notice));
      }
    }
    if (!options.backup_suffix.empty())
      run.backup = OutputOf(invocation, input) + options.backup_suffix;
    return run;
  }
  run.status = Hinted(invocation, setting, input, rewritten.status());
  return run;
}

}  // namespace

int ExitCode(const Status& status) {
  switch (status.kind()) {
    case Status::Kind::kSuccess:
      return 0;
    case Status::Kind::kSystemError:
      return 1;
    case Status::Kind::kRefusal:
    case Status::Kind::kUsage:
      return 2;
  }
  return 1;
}

int RewriteFiles(const Arguments& arguments, const Invocation& invocation,
                 const FileReporter& report) {
  Setting setting;
  if (Status made = MakeSetting(arguments, invocation, &setting); !made.ok()) {
    return report({"", std::move(made), {}, {}});
  }
  if (invocation.inputs.size() > 1) {
    if (Status checked = CheckEvery(invocation, setting); !checked.ok()) {
      return report({"", std::move(checked), {}, {}});
    }
  }
  int worst = 0;
  for (const std::string& input : invocation.inputs) {
    worst = std::max(worst, report(RewriteOne(invocation, setting, input)));
    // Ctrl+C, held while the names changed, ends the process as it would have.
    if (const std::optional<int> interrupted = ExitStatusOfHeldInterrupt()) return *interrupted;
  }
  return worst;
}

StatusOr<CharsetOffers> OffersFor(const Arguments& arguments, const Invocation& invocation,
                                  const std::string& input) {
  Setting setting;
  if (Status made = MakeSetting(arguments, invocation, &setting); !made.ok()) return made;
  auto guard = MakeGuard(invocation, setting);
  if (!guard.ok()) return guard.status();
  return OfferedCharsets(input, **guard);
}

}  // namespace precomma
