#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <string>

#include "files.h"
#include "windows_text.h"

namespace precomma {

namespace {

namespace fs = std::filesystem;

/// The system's own texts for its errors, but for a few that say more in other words.
class WindowsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
      return "in use by another program";
    }
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text, length);
    LocalFree(text);
    while (!message.empty() && (std::iswspace(message.back()) || message.back() == L'.')) {
      message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : ToUtf8(message);
  }
};

/// The failure on `file` of the last error that the system stored for this thread; errors
/// that POSIX knows too read as they do there.
Status Failure(const std::string& file) {
  // Read first: the start of the static below may itself set the last error.
  const DWORD error = GetLastError();
  static const WindowsCategory windows;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Status(file, std::make_error_code(std::errc::no_such_file_or_directory));
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Status(file, std::make_error_code(std::errc::no_space_on_device));
    case ERROR_ACCESS_DENIED:
      return Status(file, std::make_error_code(std::errc::permission_denied));
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return Status(file, std::make_error_code(std::errc::broken_pipe));
    default:
      return Status(file, std::error_code(static_cast<int>(error), windows));
  }
}

/// Marks `file` to be deleted once closed, or clears the mark.
bool SetDeleteOnClose(HANDLE file, bool delete_on_close) {
  FILE_DISPOSITION_INFO disposition{delete_on_close};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

}  // namespace

bool Exists(const std::string& path) {
  return GetFileAttributesW(FromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status InputFile::Open(const std::string& path) {
  if (path == kStandardStream) {
    name_ = "standard input";
    fd_ = 0;
    _setmode(fd_, _O_BINARY);
    return {};
  }
  name_ = path;
  std::wstring wide = FromUtf8(path);
  struct _stat64 st;
  if (_wstat64(wide.c_str(), &st) == 0 && (st.st_mode & _S_IFDIR)) {
    return Status(path, std::make_error_code(std::errc::is_a_directory));
  }
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure(path);
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd_ < 0) {
    CloseHandle(file);
    return Status::LastError(path);
  }
  return {};
}

Status InputFile::Read(char* buffer, size_t size, size_t* count) {
  constexpr size_t kLargestRead = 1u << 30;
  int got = _read(fd_, buffer, static_cast<unsigned>(size < kLargestRead ? size : kLargestRead));
  if (got < 0) return Status::LastError(name_);
  *count = static_cast<size_t>(got);
  return {};
}

void InputFile::Close() {
  if (fd_ > 0) _close(fd_);
  fd_ = -1;
}

Status OutputFile::Open(const std::string& path, unsigned /*max_mode*/) {
  if (path == kStandardStream) {
    name_ = "standard output";
    fd_ = 1;
    _setmode(fd_, _O_BINARY);
    return {};
  }
  name_ = path;
  std::wstring wide = FromUtf8(path);
  struct _stat64 st;
  if (_wstat64(wide.c_str(), &st) == 0) {
    if (st.st_mode & _S_IFDIR) return Status(path, std::make_error_code(std::errc::is_a_directory));
    if (!(st.st_mode & _S_IFREG)) {
      fd_ = _wopen(wide.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
      return fd_ < 0 ? Status::LastError(path) : Status();
    }
    replaces_file_ = true;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // Windows refuses to replace a read-only file: say so before any work is done.
      if (attributes & FILE_ATTRIBUTE_READONLY) {
        return Status(path, std::make_error_code(std::errc::permission_denied));
      }
      kept_attributes_ = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    }
  }
  replaces_ = true;
  fs::path target(wide);
  fs::path dir = target.parent_path();
  for (int attempt = 0; fd_ < 0; ++attempt) {
    fs::path temp = dir / (L"." + target.filename().wstring() + L"." + std::to_wstring(_getpid()) +
                           L"." + std::to_wstring(attempt));
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
    if (file == INVALID_HANDLE_VALUE) return Failure(path);
    temp_path_ = ToUtf8(temp.wstring());
    // Until Install, the system deletes the file as soon as it is closed, even by the
    // process's death.
    if (!SetDeleteOnClose(file, true)) {
      Status failed = Failure(path);
      CloseHandle(file);
      return failed;
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd_ < 0) {
      CloseHandle(file);
      return Status::LastError(path);
    }
  }
  return {};
}

bool OutputFile::WritesInto(const InputFile& input) const {
  BY_HANDLE_FILE_INFORMATION in;
  BY_HANDLE_FILE_INFORMATION out;
  if (replaces_ || fd_ < 0 || input.fd_ < 0) return false;
  const HANDLE out_handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  return GetFileType(out_handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(input.fd_)), &in) &&
         GetFileInformationByHandle(out_handle, &out) &&
         in.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
         in.nFileIndexHigh == out.nFileIndexHigh && in.nFileIndexLow == out.nFileIndexLow;
}

Status OutputFile::WriteAll(std::string_view bytes) {
  // Written through the handle, for the system's own reason when it fails.
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  while (!bytes.empty()) {
    constexpr size_t kLargestWrite = 1u << 30;
    const size_t size = bytes.size() < kLargestWrite ? bytes.size() : kLargestWrite;
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr)) {
      return Failure(name_);
    }
    bytes.remove_prefix(written);
  }
  return {};
}

Status OutputFile::Install() {
  int fd = fd_;
  fd_ = -1;
  if (!replaces_) {
    if (fd == 1 || _close(fd) == 0) return {};
    return Status::LastError(name_);
  }
  const std::wstring temp = FromUtf8(temp_path_);
  if (!SetDeleteOnClose(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), false)) {
    Status failed = Failure(name_);
    _close(fd);
    return failed;
  }
  if (_close(fd) != 0) return Status::LastError(name_);
  // Windows marks the new file for archiving, as it does any file written; the rest is kept.
  if (kept_attributes_ != 0 &&
      !SetFileAttributesW(temp.c_str(), GetFileAttributesW(temp.c_str()) | kept_attributes_)) {
    return Failure(name_);
  }
  // The backup first: should the move fail, the old file is still in its place.
  if (replaces_file_ && !backup_path_.empty()) {
    Status backed_up = BackUp();
    if (!backed_up.ok()) return backed_up;
  }
  if (!MoveFileExW(temp.c_str(), FromUtf8(name_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Failure(name_);
  }
  temp_path_.clear();
  return {};
}

Status OutputFile::BackUp() {
  const fs::path backup(FromUtf8(backup_path_));
  const fs::path second = backup.parent_path() /
                          (L"." + backup.filename().wstring() + L"." + std::to_wstring(_getpid()));
  const std::wstring old = FromUtf8(name_);
  // A second name for the old file where the file system has them, else a copy.
  if (!CreateHardLinkW(second.c_str(), old.c_str(), nullptr) &&
      !CopyFileW(old.c_str(), second.c_str(), TRUE)) {
    return Failure(backup_path_);
  }
  backup_temp_path_ = ToUtf8(second.wstring());
  if (!MoveFileExW(second.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Failure(backup_path_);
  }
  backup_temp_path_.clear();
  return {};
}

void OutputFile::Discard() {
  if (fd_ > 1) _close(fd_);
  fd_ = -1;
  for (std::string* path : {&temp_path_, &backup_temp_path_}) {
    if (!path->empty()) _wunlink(FromUtf8(*path).c_str());
    path->clear();
  }
}

}  // namespace precomma
