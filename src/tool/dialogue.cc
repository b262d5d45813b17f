#include "tool/dialogue.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "charset/charset.h"
#include "charset/charset_choice.h"
#include "charset/utf8_scan.h"
#include "common/messages.h"
#include "common/status.h"
#include "replace/files.h"
#include "tool/command_line.h"
#include "tool/file_run.h"

namespace precomma {

namespace {

namespace fs = std::filesystem;

/// The most characters of an alias that the dialogue shows.
constexpr size_t kShownAlias = 40;
/// The most bytes of a file that the dialogue reads to show it: a bank's oto.ini is far less.
constexpr size_t kLookedAt = size_t{64} << 20;

/// `utf8` as a path: names are UTF-8 on every system the tool runs on, Windows' too.
fs::path PathOf(const std::string& utf8) { return {std::u8string(utf8.begin(), utf8.end())}; }

std::string Utf8Of(const fs::path& path) {
  const std::u8string name = path.u8string();
  return {name.begin(), name.end()};
}

/// The separator that `path` itself uses, or the system's own.
char SeparatorOf(const std::string& path) {
  const std::string_view separators = PathSeparators();
  const size_t last = path.find_last_of(separators);
  return last == std::string::npos ? separators.back() : path[last];
}

/// `folder` and `name` in one path.
std::string Joined(const std::string& folder, const std::string& name) {
  const std::string_view separators = PathSeparators();
  if (!folder.empty() && separators.find(folder.back()) != std::string_view::npos) {
    return folder + name;
  }
  return folder + SeparatorOf(folder) + name;
}

/// The parts of `path`, the last first: its name, then its folder's, and so on.
std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  const std::string_view separators = PathSeparators();
  size_t end = path.size();
  while (end > 0) {
    const size_t start = path.find_last_of(separators, end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    if (from < end) parts.push_back(path.substr(from, end - from));
    if (start == std::string::npos) break;
    end = start;
  }
  return parts;
}

/// `file` as the dialogue names it: its folder and its name, as "C4\oto.ini".
std::string Shown(const std::string& file) {
  const std::vector<std::string> parts = PartsOf(file);
  if (parts.size() < 2 || (parts[1].size() == 2 && parts[1][1] == ':')) return file;
  return parts[1] + SeparatorOf(file) + parts[0];
}

/// The TEXT that the dialogue gives as an example for `file`: its folder's name, as "_C4".
std::string ExampleText(const std::string& file) {
  const std::vector<std::string> parts = PartsOf(file);
  return parts.size() < 2 ? std::string("_C4") : "_" + parts[1];
}

/// The files that `dropped` stand for, in order: a file itself; of a folder, its oto.ini and
/// that of each of its folders, by name. A folder that has none stands for itself, to be
/// refused as a file.
std::vector<std::string> FilesOf(const std::vector<std::string>& dropped) {
  std::vector<std::string> files;
  for (const std::string& name : dropped) {
    std::error_code error;
    if (!fs::is_directory(PathOf(name), error)) {
      files.push_back(name);
      continue;
    }
    const size_t before = files.size();
    if (const std::string own = Joined(name, "oto.ini"); Exists(own)) files.push_back(own);
    std::vector<std::string> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(PathOf(name), error)) {
      if (entry.is_directory(error)) folders.push_back(Utf8Of(entry.path().filename()));
    }
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) {
      const std::string file = Joined(Joined(name, folder), "oto.ini");
      if (Exists(file)) files.push_back(file);
    }
    if (files.size() == before) files.push_back(name);
  }
  return files;
}

/// What the dialogue shows of a file before it asks.
struct Preview {
  /// The lines with a comma, each an entry whose alias gets TEXT.
  uint64_t entries = 0;
  /// The entries without an alias (a.wav=,...), and the line of the first.
  uint64_t aliasless = 0;
  uint64_t first_aliasless = 0;
  /// The first alias that is not empty, in UTF-8 as it reads; empty where it cannot be read.
  std::string alias;
};

/// Reads the start of `file`, as much as the dialogue needs.
StatusOr<std::string> ReadStart(const std::string& file) {
  InputFile in;
  if (Status opened = in.Open(file); !opened.ok()) return opened;
  std::string bytes;
  char buffer[1 << 16];
  while (bytes.size() < kLookedAt) {
    const StatusOr<size_t> got = in.Read(buffer, sizeof buffer);
    if (!got.ok()) return got.status();
    if (*got == 0) break;
    bytes.append(buffer, *got);
  }
  return bytes;
}

/// The set that `bytes` are likeliest in, by the choice's own weights, for `system`'s user.
std::string LikeliestSet(std::string_view bytes, const std::string& system) {
  Utf8Scan scan;
  scan.Feed(bytes);
  const Evidence evidence = Examine(bytes, true, 0, scan, true, system);
  const auto chances = Chances(evidence, system);
  return chances.empty() ? std::string("UTF-8") : chances.front().first;
}

/// `bytes` as lines of an ASCII-based set: UTF-16 with a byte-order mark is converted to
/// UTF-8, whose commas and line ends are the same bytes; the rest stays as it is.
std::string AsciiBased(std::string_view bytes) {
  const auto unit = [&](const char* mark, const char* set) -> std::optional<std::string> {
    if (!bytes.starts_with(mark)) return std::nullopt;
    std::string_view units = bytes.substr(2);
    units = units.substr(0, units.size() - units.size() % 2);
    StatusOr<std::string> utf8 = Recode(units, set, "UTF-8");
    return utf8.ok() ? std::move(*utf8) : std::string();
  };
  if (auto utf8 = unit("\xFF\xFE", "UTF-16LE")) return *utf8;
  if (auto utf8 = unit("\xFE\xFF", "UTF-16BE")) return *utf8;
  return std::string(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes);
}

/// `alias`, from a line of `bytes`, in UTF-8 as it reads in their set; empty where it does not.
std::string Readable(std::string_view alias, std::string_view bytes, const std::string& system) {
  if (IsValidUtf8(alias)) return Printable(alias, kShownAlias);
  const StatusOr<std::string> utf8 = Recode(alias, LikeliestSet(bytes, system), "UTF-8");
  return utf8.ok() && IsValidUtf8(*utf8) ? Printable(*utf8, kShownAlias) : std::string();
}

/// Counts the entries of `text` and finds its first alias, as `system`'s user reads it.
Preview Look(const std::string& bytes, const std::string& system) {
  const std::string text = AsciiBased(bytes);
  Preview preview;
  uint64_t line = 0;
  std::string_view first;
  for (size_t start = 0; start < text.size(); ++line) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view whole = std::string_view(text).substr(start, end - start);
    start = end;
    const size_t comma = whole.find(',');
    if (comma == std::string_view::npos) continue;
    ++preview.entries;
    const std::string_view field = whole.substr(0, comma);
    const size_t equals = field.find('=');
    const std::string_view alias =
        equals == std::string_view::npos ? field : field.substr(equals + 1);
    if (alias.empty() && equals != std::string_view::npos) {
      if (preview.aliasless++ == 0) preview.first_aliasless = line + 1;
    } else if (first.empty()) {
      first = alias;
    }
  }
  preview.alias = Readable(first, text, system);
  return preview;
}

/// `answer` with the full-width forms of ASCII that an input method types (０-９, ｙ, ｎ)
/// as ASCII, and the letters that the keys y and n type in a Korean one's Hangul mode (ㅛ,
/// ㅜ) as y and n, in lower case, without the spaces around it.
std::string Narrowed(const std::string& answer) {
  if (!IsValidUtf8(answer)) return answer;
  std::string narrow;
  for (size_t at = 0; at < answer.size();) {
    const auto [code, length] = CodePointAt(std::string_view(answer).substr(at));
    if (code >= 0xFF01 && code <= 0xFF5E) {
      narrow += static_cast<char>(code - 0xFF01 + '!');
    } else if (code == 0x3000) {
      narrow += ' ';
    } else if (code == 0x315B || code == 0x315C) {
      narrow += code == 0x315B ? 'y' : 'n';
    } else {
      narrow.append(answer, at, length);
    }
    at += length;
  }
  const size_t from = narrow.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  narrow = narrow.substr(from, narrow.find_last_not_of(" \t") - from + 1);
  std::transform(narrow.begin(), narrow.end(), narrow.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return narrow;
}

/// What the user answered a question of the dialogue, or none at the end of the input.
class Asker {
 public:
  explicit Asker(Console& console) : console_(console) {}

  Console& console() { return console_; }

  /// Asks `question` until the answer is yes or no; Enter alone is yes.
  std::optional<bool> YesOrNo(const std::string& question) {
    while (true) {
      const std::optional<std::string> line = Ask(question + " [Y/n] ");
      if (!line) return std::nullopt;
      const std::string answer = Narrowed(*line);
      if (answer.empty() || answer == "y" || answer == "yes") return true;
      if (answer == "n" || answer == "no") return false;
      console_.Write(std::string(_("Type y for yes or n for no.")) + "\n");
    }
  }

  /// Asks `question` until the answer is a number from 1 to `count`; 0 for Enter alone.
  std::optional<size_t> Number(const std::string& question, size_t count) {
    while (true) {
      const std::optional<std::string> line = Ask(question);
      if (!line) return std::nullopt;
      const std::string answer = Narrowed(*line);
      if (answer.empty()) return 0;
      if (answer.size() <= 3 &&
          std::all_of(answer.begin(), answer.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const size_t number = std::stoul(answer);
        if (number >= 1 && number <= count) return number;
      }
      // TRANSLATORS: %s is the highest number that may be typed.
      console_.Write(Format(_("Type a number from 1 to %s, or Enter alone."), count) + "\n");
    }
  }

  /// Asks `question`; the line typed, with any carriage return at its end taken off.
  std::optional<std::string> Ask(const std::string& question) {
    console_.Write(question);
    std::optional<std::string> line = console_.ReadLine();
    if (line && line->ends_with('\r')) line->pop_back();
    return line;
  }

 private:
  Console& console_;
};

/// How the files of a dialogue ended.
struct Tally {
  size_t rewritten = 0;
  size_t skipped = 0;
  size_t refused = 0;
  int worst = 0;
  /// Whether the input ended, so that no more is asked.
  bool ended = false;
};

/// What the user chose for a file: TEXT, and the options of the run.
struct Choice {
  std::string text;
  bool alias_from_file = false;
  std::string charset;
};

/// The command line "precomma -i -b [-a] [-e SET] -- FILE TEXT" of `choice`.
Arguments CommandOf(const std::string& file, const Choice& choice) {
  Arguments arguments;
  arguments.values = {"-i", "-b"};
  if (choice.alias_from_file) arguments.values.emplace_back("-a");
  if (!choice.charset.empty())
    arguments.values.insert(arguments.values.end(), {"-e", choice.charset});
  arguments.values.insert(arguments.values.end(), {"--", file, choice.text});
  arguments.faults.assign(arguments.values.size(), "");
  return arguments;
}

/// Runs `arguments`, a command line of CommandOf(), as precomma's own command line runs it;
/// `offers`, where not null, gets the sets that a refusal for a character set names.
FileRun Rewrite(const Arguments& arguments, StatusOr<CharsetOffers>* offers) {
  const StatusOr<Invocation> invocation = ParseCommandLine(arguments.values);
  if (!invocation.ok()) return {"", invocation.status(), {}, {}};
  FileRun last;
  (void)RewriteFiles(arguments, *invocation, [&](const FileRun& run) {
    last = run;
    return ExitCode(run.status);
  });
  if (offers != nullptr && last.status.refused()) {
    *offers = OffersFor(arguments, *invocation, invocation->input);
  }
  return last;
}

/// Asks which of the sets of `offers` `file` is in, where its bytes do not show it; empty where
/// the user chose none.
std::optional<std::string> AskCharset(Asker& asker, const std::string& file,
                                      const CharsetOffers& offers) {
  if (offers.advised) {
    const CharsetOffer& offer = offers.sets.front();
    // TRANSLATORS: %1$s is the file, %2$s a line of it as it reads in the set %3$s.
    const std::optional<bool> yes = asker.YesOrNo(Format(
        _("%1$s does not show its character set for certain; it looks like %3$s, in which it "
          "reads: %2$s\nWrite TEXT in %3$s?"),
        Shown(file), offer.line, offer.charset));
    if (!yes) return std::nullopt;
    return *yes ? offer.charset : std::string();
  }
  std::string listing =
      // TRANSLATORS: %s is the file; a numbered list of sets, each with a line as it reads,
      // follows.
      Format(_("%s does not show its character set; its first line beyond ASCII reads, in the "
               "sets it may be in:"),
             Shown(file)) +
      "\n";
  size_t width = 0;
  for (const CharsetOffer& offer : offers.sets) width = std::max(width, offer.charset.size());
  for (size_t i = 0; i < offers.sets.size(); ++i) {
    const CharsetOffer& offer = offers.sets[i];
    listing += "  " + std::to_string(i + 1) + ". " + offer.charset +
               std::string(width - offer.charset.size() + 2, ' ') + offer.line + "\n";
  }
  asker.console().Write(listing);
  const std::optional<size_t> number =
      asker.Number(_("The number of the set it was saved in (Enter alone skips the file): "),
                   offers.sets.size());
  if (!number) return std::nullopt;
  return *number == 0 ? std::string() : offers.sets[*number - 1].charset;
}

/// Asks whether the entries of `preview` without an alias are to be named after their files.
std::optional<bool> AskAliasFromFile(Asker& asker, const Preview& preview) {
  return asker.YesOrNo(
      preview.aliasless == 1
          ? Format(_("1 entry has no alias (line %s). UTAU names such an entry after its file; "
                     "without that, it gets TEXT alone as its alias. Name it after its file, as "
                     "-a does?"),
                   preview.first_aliasless)
          // TRANSLATORS: %1$s is how many entries, %2$s the line of the first.
          : Format(_("%1$s entries have no alias (the first on line %2$s). UTAU names such an "
                     "entry after its file; without that, each gets TEXT alone as its alias. Name "
                     "them after their files, as -a does?"),
                   preview.aliasless, preview.first_aliasless));
}

/// Says what became of `file`, which `run` wrote or refused, and counts it in `*tally`.
void Tell(Console& console, const std::string& file, const Choice& choice, const Preview& preview,
          const FileRun& run, Tally* tally) {
  for (const std::string& notice : run.notices) console.Write("precomma: " + notice + "\n");
  tally->worst = std::max(tally->worst, ExitCode(run.status));
  if (!run.status.ok()) {
    ++tally->refused;
    console.Write("precomma: " + run.status.ToString() + "\n");
    return;
  }
  ++tally->rewritten;
  console.Write(
      (preview.entries == 1
           // TRANSLATORS: %1$s is the file, %2$s TEXT, %3$s the backup of the old file.
           ? Format(_("%1$s: 1 alias now ends with %2$s; the old file is %3$s"), Shown(file),
                    choice.text, Shown(run.backup))
           // TRANSLATORS: %1$s is the file, %2$s how many aliases, %3$s TEXT, %4$s the backup.
           : Format(_("%1$s: %2$s aliases now end with %3$s; the old file is %4$s"), Shown(file),
                    preview.entries, choice.text, Shown(run.backup))) +
      "\n");
}

/// Shows `file`, asks for its TEXT and what else its run needs, and rewrites it.
void OneFile(Asker& asker, const std::string& file, const std::string& system, Tally* tally) {
  Console& console = asker.console();
  const StatusOr<std::string> bytes = ReadStart(file);
  if (!bytes.ok()) {
    Tell(console, file, {}, {}, {file, bytes.status(), {}, {}}, tally);
    return;
  }
  const Preview preview = Look(*bytes, system);
  const std::string example = ExampleText(file);
  // Appended, not added: GCC 12 takes "\n" + a string for an overlapping copy (bug 105329).
  console.Write(std::string("\n").append(Shown(file)).append("\n"));
  if (!preview.alias.empty()) {
    // TRANSLATORS: %1$s is an example TEXT, %2$s the first alias, %3$s it with the TEXT.
    console.Write(Format(_("  with %1$s, its first alias %2$s becomes %3$s"), example,
                         preview.alias, preview.alias + example) +
                  "\n");
  }
  Choice choice;
  const std::optional<std::string> text = asker.Ask(
      Format(_("TEXT to add to every alias of %s (Enter alone skips the file): "), Shown(file)));
  if (!text || text->empty()) {
    tally->ended = !text;
    ++tally->skipped;
    return;
  }
  choice.text = *text;
  if (preview.aliasless != 0) {
    const std::optional<bool> named = AskAliasFromFile(asker, preview);
    if (!named) {
      tally->ended = true;
      ++tally->skipped;
      return;
    }
    choice.alias_from_file = *named;
  }
  StatusOr<CharsetOffers> offers = CharsetOffers{};
  FileRun run = Rewrite(CommandOf(file, choice), &offers);
  if (!run.status.ok() && offers.ok() && !offers->sets.empty()) {
    const std::optional<std::string> charset = AskCharset(asker, file, *offers);
    if (!charset || charset->empty()) {
      tally->ended = !charset;
      ++tally->skipped;
      return;
    }
    choice.charset = *charset;
    run = Rewrite(CommandOf(file, choice), nullptr);
  }
  Tell(console, file, choice, preview, run, tally);
}

/// Says what precomma does and how it is used, to a user who started it with nothing dropped.
void Introduce(Console& console) {
  // TRANSLATORS: %s is a command that rewrites a bank's oto.ini in a console.
  console.Write(Format(_("precomma adds a TEXT, such as _C4, to every alias of a voice bank's "
                         "oto.ini, and keeps the old file as oto.ini~.\n\nDrop an oto.ini, or a "
                         "bank's folder, on precomma.exe: it asks for the TEXT of each oto.ini "
                         "in turn.\nOr run it in a console, in the folder of the oto.ini:\n  %s\n"),
                       "precomma -i -b oto.ini _C4"));
}

}  // namespace

bool AreDropped(const Arguments& arguments) {
  for (size_t i = 0; i < arguments.values.size(); ++i) {
    const std::string& value = arguments.values[i];
    const bool fault = i < arguments.faults.size() && !arguments.faults[i].empty();
    if (fault || value.empty() || value[0] == '-' || !Exists(value)) return false;
  }
  return true;
}

int RunDialogue(const std::vector<std::string>& dropped, Console& console) {
  Tally tally;
  if (dropped.empty()) {
    Introduce(console);
  } else {
    const StatusOr<SystemCharsets> charsets = LookUpSystemCharsets();
    const std::string system = charsets.ok() ? charsets->files : std::string("UTF-8");
    Asker asker(console);
    const std::vector<std::string> files = FilesOf(dropped);
    for (const std::string& file : files) {
      if (tally.ended) {
        ++tally.skipped;
        continue;
      }
      OneFile(asker, file, system, &tally);
      if (const std::optional<int> interrupted = ExitStatusOfHeldInterrupt()) return *interrupted;
    }
    console.Write(std::string("\n")
                      // TRANSLATORS: %1$s, %2$s and %3$s are numbers of files.
                      .append(Format(_("Files rewritten: %1$s, skipped: %2$s, refused: %3$s."),
                                     tally.rewritten, tally.skipped, tally.refused))
                      .append("\n"));
  }
  console.Write(std::string("\n") + _("Press Enter to close this window.") + "\n");
  (void)console.ReadLine();
  return tally.worst;
}

}  // namespace precomma
