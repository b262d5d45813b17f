/*
 * Converts between UTF-16 and UTF-8 with paired system calls, one measuring, one filling.
 */
#include "windows_text.h"

#include <windows.h>

namespace precomma {

std::string ToUtf8(std::wstring_view wide) {
  // The system call rejects a zero length, so empty text returns early.
  if (wide.empty()) return {};
  int length = static_cast<int>(wide.size());
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::wstring FromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  int length = static_cast<int>(utf8.size());
  // Passing an explicit length keeps a terminator out of the count.
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

}  // namespace precomma
