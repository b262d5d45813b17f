#ifndef PRECOMMA_FILE_NAMES_H_
#define PRECOMMA_FILE_NAMES_H_

#include <functional>
#include <memory>
#include <string>

#include "status.h"

namespace precomma {

// Operations on the names of files, one implementation for each system.

/// The directory part of `path`: "." for a bare name.
std::string DirectoryOf(const std::string& path);
/// `path` without its directory part.
std::string BaseName(const std::string& path);
/// A fresh name in `dir` that hides a new `path` until it takes its place; it is short enough
/// for any name that the file system takes.
std::string HiddenName(const std::string& dir, const std::string& path);

/// Calls `make` with hidden names for `path` in `dir` until one is free, as another run may
/// hold one; `*name` is the name it took, or empty.
[[nodiscard]] Status WithHiddenName(const std::string& dir, const std::string& path,
                                    std::string* name,
                                    const std::function<Status(const std::string&)>& make);
/// This process's number.
unsigned ProcessId();

/// Gives the file `path` the further name `second`; a symbolic link gets a second name of its
/// own. Failures to make `second` are reported on `shown`.
[[nodiscard]] Status AddName(const std::string& path, const std::string& second,
                             const std::string& shown);
/// Gives the file `from` the name `to`, in place of whatever had it; failures are reported on
/// `to`.
[[nodiscard]] Status RenameOver(const std::string& from, const std::string& to);
/// Removes the name `path`, where it is still there.
void RemoveName(const std::string& path);

/// Holds back, while it lives, the signals (on Windows, Ctrl+C and Ctrl+Break) that would end
/// the process, and lets them take effect after.
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace precomma

#endif  // PRECOMMA_FILE_NAMES_H_
