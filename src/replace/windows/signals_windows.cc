#include <windows.h>

#include <atomic>

#include "system/platform.h"
#include "system/windows/windows_error.h"

namespace precomma {

namespace {

/// Ctrl+C or Ctrl+Break came while the signals were held.
std::atomic<bool> interrupted{false};

/// An event made once, at the first hold, with why it could not be, where it could not.
struct Event {
  HANDLE handle;
  DWORD error;
};

/// Set while no signal is held; the closing of the console waits for it. It lives as long as
/// the process.
const Event& Released() {
  static const Event released = [] {
    const HANDLE handle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return Event{handle, handle == nullptr ? GetLastError() : DWORD{ERROR_SUCCESS}};
  }();
  return released;
}

BOOL WINAPI HoldInterrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    interrupted = true;
    return TRUE;
  }
  // The console window closed, or the user logs off: the system ends the process once this
  // returns, or after 5 seconds; the names are put in order first.
  WaitForSingleObject(Released().handle, 4000);
  return FALSE;
}

}  // namespace

struct HeldSignals::Saved {};

HeldSignals::HeldSignals() {
  const Event& released = Released();
  if (released.handle == nullptr) {
    status_ = Status::Unfiled(WindowsError(released.error));
    return;
  }
  if (!ResetEvent(released.handle)) {
    status_ = Status::Unfiled(WindowsError(GetLastError()));
  } else if (!SetConsoleCtrlHandler(HoldInterrupt, TRUE)) {
    status_ = Status::Unfiled(WindowsError(GetLastError()));
    (void)SetEvent(released.handle);
  }
}

HeldSignals::~HeldSignals() {
  // Nothing was held after a failure.
  if (!status_.ok()) return;
  (void)SetEvent(Released().handle);
  (void)SetConsoleCtrlHandler(HoldInterrupt, FALSE);
}

std::optional<int> ExitStatusOfHeldInterrupt() {
  constexpr unsigned kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT
  if (!interrupted) return std::nullopt;
  return static_cast<int>(kControlCExit);
}

void RemoveTemporaryNames() {}

}  // namespace precomma
