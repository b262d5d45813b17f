#ifndef PRECOMMA_DIALOGUE_H_
#define PRECOMMA_DIALOGUE_H_

#include <optional>
#include <string>
#include <vector>

#include "system/platform.h"

namespace precomma {

/// The console that the dialogue speaks through: the user's keyboard and window.
class Console {
 public:
  virtual ~Console() = default;
  /// The next line that the user typed, in UTF-8 and without its line end; none at the end of
  /// the input.
  virtual std::optional<std::string> ReadLine() = 0;
  /// Shows `utf8`.
  virtual void Write(const std::string& utf8) = 0;
};

/// Whether `arguments` are what Explorer gives a program that files are dropped on: none, for
/// a double-click, or only names of files and folders that exist, none written as an option.
bool AreDropped(const Arguments& arguments);

/// Runs precomma for a user who dropped the files and folders `dropped` on it, asking through
/// `console`: each file, and each oto.ini of a folder and of its folders, is shown, and
/// rewritten in place with a backup, as "precomma -i -b FILE TEXT" does, with the TEXT that the
/// user types for it. With nothing dropped, says how precomma is used. Returns the exit status:
/// the worst file's.
int RunDialogue(const std::vector<std::string>& dropped, Console& console);

}  // namespace precomma

#endif  // PRECOMMA_DIALOGUE_H_
