#include "replace/path.h"

#include <chrono>
#include <random>
#include <string_view>
#include <system_error>

#include "system/platform.h"

namespace precomma {

namespace {

bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

/// Whether `path` names a file in the current directory of a drive, as "D:oto.txt".
bool IsDriveRelative(const std::string& path) {
  return HasDrives() && path.size() >= 2 && path[1] == ':' &&
         path.find_first_of(PathSeparators()) == std::string::npos;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  if (IsDriveRelative(path)) return path.substr(0, 2);
  const size_t separator = path.find_last_of(PathSeparators());
  if (separator == std::string::npos) return ".";
  // The root keeps its separator: "/", and on Windows "C:\\".
  const bool root = separator == 0 || (HasDrives() && separator == 2 && path[1] == ':');
  return root ? path.substr(0, separator + 1) : path.substr(0, separator);
}

std::string BaseName(const std::string& path) {
  if (IsDriveRelative(path)) return path.substr(2);
  const size_t separator = path.find_last_of(PathSeparators());
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string TemporaryName(const std::string& name) {
  static std::minstd_rand generator(
      ProcessId() ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix = ".";
  for (int i = 0; i < 6; ++i) suffix += kLetters[generator() % kLetters.size()];
  // As many whole characters of `name` as leave room for the dot before and the suffix,
  // counted in bytes: never fewer than UTF-16 units, so the name fits Windows' limit and
  // that of the file systems which Wine keeps names on in UTF-8.
  size_t kept = 0;
  for (size_t at = 0; at < name.size();) {
    size_t next = at + 1;
    while (next < name.size() && IsContinuationByte(name[next])) ++next;
    if (1 + next + suffix.size() > kLongestName) break;
    kept = at = next;
  }
  std::string temporary(1, '.');
  return temporary.append(name, 0, kept).append(suffix);
}

Status WithTemporaryName(const std::string& name, std::string* temporary,
                         const std::function<Status(const std::string&)>& make) {
  Status made;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = TemporaryName(name);
    made = make(*temporary);
    if (made.error() != std::errc::file_exists) break;
  }
  if (!made.ok()) temporary->clear();
  return made;
}

}  // namespace precomma
