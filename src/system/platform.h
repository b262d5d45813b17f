#ifndef PRECOMMA_PLATFORM_H_
#define PRECOMMA_PLATFORM_H_

// What each system provides, in one place: its paths' rules, a directory to resolve names in,
// held signals, the process's arguments, locale and processors, and its character set
// converter. The portable code calls these primitives only; each is defined in the files
// named *_posix.cc and *_windows.cc, as are the system halves of InputFile and OutputFile
// (files.h) and of StreamDecoder (charset.h).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/charset_names.h"
#include "common/status.h"

namespace precomma {

// Paths.

/// The characters that end a directory's name in a path: "/", and on Windows "\\" too.
std::string_view PathSeparators();
/// Whether a path may start with a drive and a colon, as "C:\\" and "D:oto.txt" on Windows.
bool HasDrives();
/// Whether the system keeps a name that ends in `name` as given: Windows drops dots and
/// spaces at the end of a name.
bool KeepsEnding(const std::string& name);
/// The length of the file name `name` as the system's file systems count it against their
/// limit: bytes, or on Windows UTF-16 units.
size_t NameLength(const std::string& name);
/// Whether a file of any kind has the name `path`.
bool Exists(const std::string& path);
/// Whether `path` names a device, a pipe or a socket, or a link to one: no file, nor a
/// directory.
bool IsSpecialFile(const std::string& path);

// A directory.

/// How long a run waits for its turn: the longest that another run's renames take while a
/// held file is waited for.
inline constexpr std::chrono::milliseconds kLongestTurn{5000};

/// A directory opened once: every name is resolved in it, wherever it is moved and whatever
/// takes its path meanwhile.
class Directory {
 public:
  Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  /// Opens the directory `path`; failures are reported on `shown`.
  [[nodiscard]] Status Open(const std::string& path, const std::string& shown);
  /// Gives the file `name` the hard link `link`; a symbolic link gets a hard link of its
  /// own. Failures are reported on `shown`.
  [[nodiscard]] Status Link(const std::string& name, const std::string& link,
                            const std::string& shown) const;
  /// Gives the file `from` the name `to`, in place of whatever had it; failures are reported
  /// on `shown`.
  [[nodiscard]] Status Rename(const std::string& from, const std::string& to,
                              const std::string& shown) const;
  /// Removes the name `name`, where it is still there.
  void Remove(const std::string& name) const;
  /// Whether a file of any kind has the name `name`.
  bool Has(const std::string& name) const;
  /// Waits until no other run is between the first and the last step of replacing a file
  /// with a backup in this directory, and holds the turn until EndTurn(): runs that end at
  /// once then end as they would one after another. Goes on without the turn where the
  /// directory cannot be locked; fails, reported on `shown`, where another run or program
  /// holds it longer than kLongestTurn.
  [[nodiscard]] Status TakeTurn(const std::string& shown);
  /// Lets the next run take its turn.
  void EndTurn();

  /// The system's own handle of the directory.
  struct Handle;
  const Handle& handle() const { return *handle_; }

 private:
  std::unique_ptr<Handle> handle_;
};

// Signals.

/// Removes the temporary names that a signal would remove, for a process that ends without
/// unwinding; safe in a signal handler. (Windows deletes the new file itself.)
void RemoveTemporaryNames();

/// Holds back, while it lives, the signals (on Windows, Ctrl+C and Ctrl+Break) that would end
/// the process, and lets them take effect after: on POSIX systems the system's own action,
/// on Windows the exit status of ExitStatusOfHeldInterrupt().
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

  /// Why the signals could not be held, where they could not.
  const Status& status() const { return status_; }

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
  Status status_;
};

/// Where Ctrl+C or Ctrl+Break came on Windows while signals were held, the exit status that
/// ends the process as the system would have; elsewhere none.
std::optional<int> ExitStatusOfHeldInterrupt();

// The process.

/// The program's name and the arguments after it, as the system gives them.
struct Arguments {
  /// The program as it was called, for commands that a message gives to copy: "precomma", or
  /// "C:\Tools\precomma\precomma.exe", in UTF-8 on Windows.
  std::string program;
  /// On Windows converted from the wide command line to UTF-8; elsewhere the bytes as given.
  std::vector<std::string> values;
  /// Of each value, why it does not hold what was typed, or empty where it does: on Windows,
  /// UTF-16 that is not valid (a lone surrogate) cannot be converted whole.
  std::vector<std::string> faults;
};

/// Reads `argc` arguments at `argv`, the first being the program's name: on POSIX systems,
/// whose entry point takes bytes.
Arguments ReadArguments(int argc, char** argv);
/// The same on Windows, whose entry point takes the wide command line.
Arguments ReadArguments(int argc, wchar_t** argv);

/// The tool itself, which the system's entry point runs with what `read_arguments` reads, once
/// the tool is ready for any failure; returns the exit status.
int ToolMain(const std::function<Arguments()>& read_arguments);

/// This process's number.
unsigned ProcessId();

/// How many processors this process may run on that no other runnable task holds, at a
/// glance; a second thread pays only where there are two.
unsigned FreeProcessors();

/// The value of the environment variable `name`, in UTF-8 on Windows; empty where unset.
std::string Environment(const char* name);

/// Writes `text` to standard error: as Unicode to a Windows console, as bytes otherwise. If
/// that fails, the exit status still tells.
void WriteError(const std::string& text);

/// Writes `text` to standard output as WriteError() writes to standard error; false where
/// that failed, with errno set.
bool WriteOutput(const std::string& text);

/// `word` as the system's shell takes it back as one word, unchanged: as it is where nothing
/// in it means anything to a shell, quoted otherwise.
std::string QuotedForShell(std::string_view word);

/// The current directory, in UTF-8 on Windows; empty where it cannot be told.
std::string CurrentDirectory();

/// The command of the system's shell that gives the file `from` the name `to`, in place of
/// the file that has it: "mv" in sh, "move /y" in cmd.
std::string MoveCommand(const std::string& from, const std::string& to);

// Character sets.

/// The character sets that the system implies.
struct SystemCharsets {
  /// Of the argument values: UTF-8 on Windows, the locale's elsewhere, or UTF-8 where the
  /// locale knows only ASCII.
  std::string arguments;
  /// Taken for a file that does not show its own: the ANSI code page on Windows, the same as
  /// the arguments' elsewhere.
  std::string files;
};

/// Looks up the system's character sets; fails where memory or descriptors ran short.
StatusOr<SystemCharsets> LookUpSystemCharsets();

/// How --help says which set is taken for a file that does not show its own, in English; the
/// catalogue has it.
const char* SystemCharsetInHelp();

/// What the system's converter made of a text.
enum class Conversion {
  kDone,
  kUnknownFrom,
  kUnknownTo,
  kInvalidText,
  kUnwritable,
  /// The converter could not be opened for lack of memory or descriptors.
  kNoResources,
};

/// A text converted, or why not.
struct Converted {
  Conversion outcome = Conversion::kDone;
  /// Of kDone, the text.
  std::string text;
  /// Of kNoResources, what ran short.
  std::error_code error;
};

/// Converts `text` with the system's converter, exactly.
Converted SystemRecode(std::string_view text, const CharsetNames& from, const CharsetNames& to);

}  // namespace precomma

#endif  // PRECOMMA_PLATFORM_H_
