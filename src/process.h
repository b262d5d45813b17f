#ifndef PRECOMMA_PROCESS_H_
#define PRECOMMA_PROCESS_H_

#include <string>
#include <vector>

#include "status.h"

namespace precomma {

#ifdef _WIN32
/// A character of the command line as the system's entry point takes it.
using CommandLineChar = wchar_t;
#else
using CommandLineChar = char;
#endif

/// The arguments after the program's name, as the system gives them.
struct Arguments {
  /// On Windows converted from the wide command line to UTF-8; elsewhere the bytes as given.
  std::vector<std::string> values;
  /// Of each value, why it does not hold what was typed, or empty where it does: on Windows,
  /// UTF-16 that is not valid (a lone surrogate) cannot be converted whole.
  std::vector<std::string> faults;
};

/// Reads `argc` arguments at `argv`, the first being the program's name.
Arguments ReadArguments(int argc, CommandLineChar** argv);

/// The character sets that the system implies.
struct SystemCharsets {
  /// Of the argument values: UTF-8 on Windows, the locale's elsewhere, or UTF-8 where the
  /// locale knows only ASCII.
  std::string arguments;
  /// Taken for a file that does not show its own: the ANSI code page on Windows, the same as
  /// the arguments' elsewhere.
  std::string files;
};

/// This process's number.
unsigned ProcessId();

/// How many processors this process may run on that no other runnable task holds, at a
/// glance; a second thread pays only where there are two.
unsigned FreeProcessors();

/// Looks up the system's character sets; fails where memory or descriptors ran short.
StatusOr<SystemCharsets> LookUpSystemCharsets();

/// The value of the environment variable `name`, in UTF-8 on Windows; empty where unset.
std::string Environment(const char* name);

/// Writes `text` to standard error: as Unicode to a Windows console, as bytes otherwise. If
/// that fails, the exit status still tells.
void WriteError(const std::string& text);

}  // namespace precomma

#endif  // PRECOMMA_PROCESS_H_
