#ifndef PRECOMMA_TEST_HELPERS_WINDOWS_H_
#define PRECOMMA_TEST_HELPERS_WINDOWS_H_

#include <windows.h>

#include <string>
#include <vector>

#include "testing/test_helpers.h"

namespace precomma_test {

/// Starts precomma with `args` and the given inheritable standard handles; returns the
/// process, or null.
HANDLE StartPrecomma(const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err);
/// Starts precomma with `typed` after its name on its command line, as typed in cmd, and
/// the given inheritable standard handles; returns the process, or null.
HANDLE StartPrecommaAsTyped(const std::wstring& typed, HANDLE in, HANDLE out, HANDLE err);
/// Runs precomma with `typed` after its name on its command line, as typed in cmd, with
/// its standard streams in files in `directory`; returns what it did.
Result RunAsTyped(const std::wstring& typed, const fs::path& directory);
/// Starts precomma with `args`, its standard output and error going to NUL and its standard
/// input from a pipe, whose write end is `*input`; returns the process, or null.
HANDLE StartPrecommaOnAPipe(const std::vector<std::string>& args, HANDLE* input);
/// Waits for `process` to end and closes it; returns its exit code, or -1.
int WaitFor(HANDLE process);

}  // namespace precomma_test

#endif  // PRECOMMA_TEST_HELPERS_WINDOWS_H_
