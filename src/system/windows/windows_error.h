#ifndef PRECOMMA_WINDOWS_ERROR_H_
#define PRECOMMA_WINDOWS_ERROR_H_

#include <windows.h>

#include <string>
#include <system_error>

#include "common/status.h"

namespace precomma {

/// The Windows error `error` as an error code: those that POSIX knows too read as they do
/// there, the others keep the system's code and text.
std::error_code WindowsError(DWORD error);

/// A failure of the Windows error `error` on `file`.
Status WindowsFailure(const std::string& file, DWORD error);

/// The failure on `file` of the error that the system last stored for this thread: to be
/// called at once after the call that failed.
Status FromGetLastError(const std::string& file);

/// Whether `status` is a failure of the Windows error `error`, however it reads.
bool IsWindowsError(const Status& status, DWORD error);

}  // namespace precomma

#endif  // PRECOMMA_WINDOWS_ERROR_H_
