/*
 * Answers questions about POSIX path names, by fixed rules or from the file system.
 */
#include <sys/stat.h>

#include "system/platform.h"

namespace precomma {

std::string_view PathSeparators() { return "/"; }

bool HasDrives() { return false; }

bool KeepsEnding(const std::string& /*name*/) { return true; }

size_t NameLength(const std::string& name) { return name.size(); }

bool Exists(const std::string& path) {
  struct stat st;
  // Not followed, so a dangling symbolic link exists too.
  return lstat(path.c_str(), &st) == 0;
}

bool IsSpecialFile(const std::string& path) {
  struct stat st;
  // Links are followed: one to a device counts, a dangling one does not.
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace precomma
