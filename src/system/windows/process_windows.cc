#include <windows.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/messages.h"
#include "system/platform.h"
#include "system/windows/windows_text.h"

namespace precomma {

Arguments ReadArguments(int argc, wchar_t** argv) {
  Arguments arguments;
  if (argc > 0) arguments.program = ToUtf8(argv[0]);
  // Windows' own way to ask a program for its help.
  if (argc == 2 && std::wstring_view(argv[1]) == L"/?") {
    arguments.values.emplace_back("--help");
    arguments.faults.emplace_back();
    return arguments;
  }
  for (int i = 1; i < argc; ++i) {
    arguments.values.push_back(ToUtf8(argv[i]));
    arguments.faults.emplace_back(IsValidUtf16(argv[i]) ? "" : N_("not valid UTF-16"));
  }
  return arguments;
}

std::string QuotedForShell(std::string_view word) {
  // cmd and PowerShell take a word with spaces or their signs in double quotes, which names
  // hold none of.
  const bool plain =
      !word.empty() && word.find_first_of(" \t&|<>()^;,=%!'`$@{}[]\"") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted(1, '"');
  quoted.append(word);
  quoted.push_back('"');
  return quoted;
}

std::string CurrentDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) return "";
    if (length < path.size()) return ToUtf8(std::wstring_view(path).substr(0, length));
    path.resize(length);
  }
}

std::string MoveCommand(const std::string& from, const std::string& to) {
  return "move /y " + QuotedForShell(from) + " " + QuotedForShell(to);
}

const char* SystemCharsetInHelp() {
  return N_(
      "The system's set\n"
      "is its code page: Shift_JIS on a Japanese Windows, GBK on a Chinese one, CP949\n"
      "on a Korean one, Big5 on a Taiwanese one, Windows-1252 in Western Europe.\n");
}

StatusOr<SystemCharsets> LookUpSystemCharsets() {
  return SystemCharsets{"UTF-8", std::to_string(GetACP())};
}

unsigned FreeProcessors() {
  // Windows keeps no count of runnable tasks that a program can read at once: only the
  // processors this process may use tell.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  return static_cast<unsigned>(std::popcount(static_cast<uintptr_t>(process)));
}

unsigned ProcessId() { return static_cast<unsigned>(GetCurrentProcessId()); }

std::string Environment(const char* name) {
  const wchar_t* value = _wgetenv(FromUtf8(name).c_str());
  return value != nullptr ? ToUtf8(value) : "";
}

namespace {

/// Writes `text` to the console `console` as Unicode; false where `console` is no console.
bool WriteConsole(HANDLE console, const std::string& text, bool* written_all) {
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  const std::wstring wide = FromUtf8(text);
  DWORD written = 0;
  *written_all = WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                               nullptr) != 0 &&
                 written == wide.size();
  return true;
}

}  // namespace

void WriteError(const std::string& text) {
  bool written = false;
  // Nowhere is left to say a failure; the exit status tells. A file or pipe takes UTF-8.
  if (!WriteConsole(GetStdHandle(STD_ERROR_HANDLE), text, &written)) {
    (void)std::fputs(text.c_str(), stderr);
  }
}

bool WriteOutput(const std::string& text) {
  bool written = false;
  if (WriteConsole(GetStdHandle(STD_OUTPUT_HANDLE), text, &written)) {
    if (!written) errno = EIO;
    return written;
  }
  return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

}  // namespace precomma
