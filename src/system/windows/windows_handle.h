#ifndef PRECOMMA_WINDOWS_HANDLE_H_
#define PRECOMMA_WINDOWS_HANDLE_H_

#include <windows.h>

#include "common/unique_handle.h"

namespace precomma {

/// A Windows handle: of a file, a mutex, an event or a token. Functions that open one say a
/// failure with INVALID_HANDLE_VALUE or with null, by kind: neither is a handle.
struct WindowsHandleTraits {
  using Value = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static bool Close(HANDLE handle) { return CloseHandle(handle) != FALSE; }
};
using UniqueWinHandle = UniqueHandle<WindowsHandleTraits>;

}  // namespace precomma

#endif  // PRECOMMA_WINDOWS_HANDLE_H_
