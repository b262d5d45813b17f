#include <windows.h>

#include <string>

#include "common/messages.h"
#include "system/platform.h"
#include "tool/dialogue.h"
#include "tool/windows/console_windows.h"

namespace {

/// Whether the console is this process's own, made for it as Explorer starts it (by a
/// double-click, or a file dropped on it) and closed as it ends, with whatever it said: no
/// other process shares it, and its keyboard is standard input.
bool OwnConsole() {
  DWORD processes[2];
  DWORD mode = 0;
  return GetConsoleProcessList(processes, 2) == 1 &&
         GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

/// Keeps a console of the process's own open until its user has read it.
void WaitForEnter() {
  precomma::WriteError(std::string("\n") + _("Press Enter to close this window.") + "\n");
  wchar_t line[256];
  DWORD read = 0;
  // Any key line ends the wait; a failed read, too, as nothing could end it otherwise.
  (void)ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), line, 256, &read, nullptr);
}

}  // namespace

// mingw-w64's runtime expands the wildcards of each argument that is not in quotes as the
// process starts, as a POSIX shell does before a program starts: "C4\*.ini" is every .ini
// file in C4, one argument each. A wildcard matches in a path's last part only.
extern "C" {
// The runtime's own switch, which it reads by this name.
int _dowildcard = -1;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
}

// The arguments are taken whole from the wide command line, in Unicode.
int wmain(int argc, wchar_t** argv) {
  const bool own_console = OwnConsole();
  // Explorer starts the program with a console of its own, and only the names dropped on it:
  // the user is asked. A console shared with a shell, or a command line, is never asked.
  if (own_console) {
    const precomma::Arguments arguments = precomma::ReadArguments(argc, argv);
    if (precomma::AreDropped(arguments)) {
      precomma::WindowsConsole console;
      return precomma::RunDialogue(arguments.values, console);
    }
  }
  const int status = precomma::ToolMain([&] { return precomma::ReadArguments(argc, argv); });
  if (own_console) WaitForEnter();
  return status;
}
