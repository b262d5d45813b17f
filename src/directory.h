#ifndef PRECOMMA_DIRECTORY_H_
#define PRECOMMA_DIRECTORY_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "status.h"

namespace precomma {

/// The directory part of `path`: "." for a bare name.
std::string DirectoryOf(const std::string& path);
/// `path` without its directory part.
std::string BaseName(const std::string& path);
/// Whether the system keeps a name that ends in `name` as given: Windows drops dots and
/// spaces at the end of a name.
bool KeepsEnding(const std::string& name);
/// The length of the file name `name` as the system's file systems count it against their
/// limit: bytes, or on Windows UTF-16 units.
size_t NameLength(const std::string& name);
/// The longest file name that file systems take, as NameLength counts.
inline constexpr size_t kLongestName = 255;
/// How long a run waits for its turn: the longest that another run's renames take while a
/// held file is waited for.
inline constexpr std::chrono::milliseconds kLongestTurn{5000};
/// A fresh name for a temporary file that takes the name `name` once complete: hidden,
/// short enough for any file system, and cut only between characters.
std::string TemporaryName(const std::string& name);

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
  /// Calls `make` with temporary names for a file that becomes `name` until one is free, as
  /// another run may hold one; `*temporary` is the name it took, or empty.
  [[nodiscard]] Status WithTemporaryName(
      const std::string& name, std::string* temporary,
      const std::function<Status(const std::string&)>& make) const;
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
  /// directory cannot be locked, or another program holds it longer than kLongestTurn.
  void TakeTurn();
  /// Lets the next run take its turn.
  void EndTurn();

#ifndef _WIN32
  /// Has the temporary name `name` removed should a signal end the process before Rename()
  /// or Remove() takes it away: for a name that lives while signals are not held. (Windows
  /// deletes such a file itself once the process ends.)
  void RemoveOnSignal(const std::string& name) const;
#endif

  /// The system's own handle of the directory.
  struct Handle;
  const Handle& handle() const { return *handle_; }

 private:
  std::unique_ptr<Handle> handle_;
};

}  // namespace precomma

#endif  // PRECOMMA_DIRECTORY_H_
