#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "files.h"
#include "windows_text.h"

namespace precomma {

namespace {

namespace fs = std::filesystem;

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    default:
      return EIO;
  }
}

/// The failure on `file` of the last error that the system stored for this thread.
Status Failure(const std::string& file) {
  return Status(file, std::error_code(ErrnoOf(GetLastError()), std::generic_category()));
}

/// Marks `file` to be deleted once closed, or clears the mark.
bool SetDeleteOnClose(HANDLE file, bool delete_on_close) {
  FILE_DISPOSITION_INFO disposition{delete_on_close};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

}  // namespace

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
  fd_ = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  return fd_ < 0 ? Status::LastError(path) : Status();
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

Status OutputFile::Open(const std::string& path) {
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

Status OutputFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    constexpr size_t kLargestWrite = 1u << 30;
    size_t size = bytes.size() < kLargestWrite ? bytes.size() : kLargestWrite;
    int written = _write(fd_, bytes.data(), static_cast<unsigned>(size));
    if (written < 0) return Status::LastError(name_);
    bytes.remove_prefix(static_cast<size_t>(written));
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
  if (!MoveFileExW(temp.c_str(), FromUtf8(name_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Failure(name_);
  }
  temp_path_.clear();
  return {};
}

void OutputFile::Discard() {
  if (fd_ > 1) _close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) _wunlink(FromUtf8(temp_path_).c_str());
  temp_path_.clear();
}

}  // namespace precomma
