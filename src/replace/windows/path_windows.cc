#include <windows.h>

#include "system/platform.h"
#include "system/windows/windows_handle.h"
#include "system/windows/windows_text.h"

namespace precomma {

std::string_view PathSeparators() { return "/\\"; }

bool HasDrives() { return true; }

bool KeepsEnding(const std::string& name) {
  return name.empty() || (name.back() != '.' && name.back() != ' ');
}

size_t NameLength(const std::string& name) {
  size_t units = 0;
  for (const char byte : name) {
    // One unit a character, two for one beyond the Basic Multilingual Plane.
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++units;
    if (static_cast<unsigned char>(byte) >= 0xF0) ++units;
  }
  return units;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(FromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsSpecialFile(const std::string& path) {
  // A device (NUL, COM1) or a pipe; a file or a directory is a disk's.
  const UniqueWinHandle file(CreateFileW(FromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                         nullptr));
  return file.valid() && GetFileType(file.get()) != FILE_TYPE_DISK;
}

}  // namespace precomma
