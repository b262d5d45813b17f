#include "windows_text.h"

#include <windows.h>

namespace precomma {

namespace {

std::string Narrow(std::wstring_view wide, UINT code_page) {
  if (wide.empty()) return {};
  int length = static_cast<int>(wide.size());
  int size = WideCharToMultiByte(code_page, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::string ToUtf8(std::wstring_view wide) { return Narrow(wide, CP_UTF8); }

std::string ToAnsi(std::wstring_view wide) { return Narrow(wide, CP_ACP); }

std::wstring FromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  int length = static_cast<int>(utf8.size());
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

}  // namespace precomma
