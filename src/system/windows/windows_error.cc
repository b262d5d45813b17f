/*
 * Turns Windows error numbers into std::error_code values and into Status failures on a file.
 * FromGetLastError reads the thread's last error and passes it to WindowsFailure, which has
 * WindowsError choose the code. Numbers with a POSIX counterpart become generic codes; the rest
 * keep their number in a category that asks the system for its text.
 */
#include "system/windows/windows_error.h"

#include <cwctype>

#include "common/messages.h"
#include "system/windows/windows_text.h"

namespace precomma {

namespace {

/// The system's own texts for its errors, but for a few that say more in other words.
class WindowsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
      return _("in use by another program");
    }
    wchar_t* text = nullptr;
    // The system allocates the buffer, so LocalFree must release it once copied. A number without
    // a text gives length 0, and the message falls back to the number itself.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text, length);
    LocalFree(text);
    while (!message.empty() && (std::iswspace(message.back()) || message.back() == L'.')) {
      message.pop_back();
    }
    return message.empty() ? Format(_("error %s"), code) : ToUtf8(message);
  }
};

}  // namespace

std::error_code WindowsError(DWORD error) {
  // An error_code keeps a pointer to its category and compares it by address, so there must be one
  // object that outlives every code.
  static const WindowsCategory windows;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return std::make_error_code(std::errc::broken_pipe);
    default:
      return {static_cast<int>(error), windows};
  }
}

Status WindowsFailure(const std::string& file, DWORD error) {
  return Status(file, WindowsError(error));
}

Status FromGetLastError(const std::string& file) { return WindowsFailure(file, GetLastError()); }

bool IsWindowsError(const Status& status, DWORD error) {
  // Errors that share a case above match each other: ERROR_PATH_NOT_FOUND also answers to
  // ERROR_FILE_NOT_FOUND.
  return error != ERROR_SUCCESS && status.error() == WindowsError(error);
}

}  // namespace precomma
