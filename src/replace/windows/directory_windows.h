#ifndef PRECOMMA_DIRECTORY_WINDOWS_H_
#define PRECOMMA_DIRECTORY_WINDOWS_H_

#include <windows.h>

#include <functional>
#include <string>

#include "common/status.h"
#include "system/platform.h"
#include "system/windows/windows_handle.h"
#include "system/windows/windows_text.h"

namespace precomma {

struct Directory::Handle {
  UniqueWinHandle handle;
  /// The directory's volume and file index.
  BY_HANDLE_FILE_INFORMATION identity{};
  /// The directory's path with a separator, to put before a name; empty for the current
  /// directory, in which "NUL" and "CON" are the devices they name.
  std::wstring prefix;
  /// Whether names are taken literally, after a "\\?\" prefix: no device names, no dots or
  /// spaces dropped at their end.
  bool literal = false;
  /// The mutex that this run holds while it has its turn.
  UniqueWinHandle turn;
  std::wstring PathOf(const std::string& name) const { return prefix + FromUtf8(name); }
};

/// Calls `step`, which replaces or deletes the file `path` (as messages call it, `shown`).
/// Windows denies the replacing of a file that any program holds open, if only for a moment,
/// as another run does to look at it: a denial is tried again for up to a second, then said
/// as "in use" where the caller may delete the file, or as the denial it is.
Status RetriedWhileHeld(const std::function<Status()>& step, const std::wstring& path,
                        const std::string& shown);

}  // namespace precomma

#endif  // PRECOMMA_DIRECTORY_WINDOWS_H_
