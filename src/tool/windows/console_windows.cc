#include "tool/windows/console_windows.h"

#include <windows.h>

#include "system/windows/windows_text.h"

namespace precomma {

std::optional<std::string> WindowsConsole::ReadLine() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  size_t end = pending_.find(L'\n');
  while (end == std::wstring::npos) {
    wchar_t units[256];
    DWORD read = 0;
    // A failed read, or none at all, ends the input: Ctrl+Z, or the window closing.
    if (ReadConsoleW(input, units, 256, &read, nullptr) == 0 || read == 0) {
      if (pending_.empty()) return std::nullopt;
      end = pending_.size();
      break;
    }
    pending_.append(units, read);
    end = pending_.find(L'\n');
  }
  std::wstring line = pending_.substr(0, end);
  pending_.erase(0, end < pending_.size() ? end + 1 : end);
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  return ToUtf8(line);
}

void WindowsConsole::Write(const std::string& utf8) {
  const std::wstring wide = FromUtf8(utf8);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  for (size_t at = 0; at < wide.size(); at += written) {
    // A console that takes nothing more leaves the user nothing to read.
    if (WriteConsoleW(output, wide.data() + at, static_cast<DWORD>(wide.size() - at), &written,
                      nullptr) == 0 ||
        written == 0) {
      return;
    }
  }
}

}  // namespace precomma
