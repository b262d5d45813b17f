#include "replace/windows/directory_windows.h"

#include <cwchar>

#include "system/windows/windows_error.h"

namespace precomma {

namespace {

/// Whether the caller may delete `path`, so that a denial to replace it comes from a handle
/// of another program's, if only one for its attributes or a mapped view, which no sharing
/// mode shows.
bool MayDelete(const std::wstring& path) {
  const UniqueWinHandle file(
      CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.valid() || GetLastError() != ERROR_ACCESS_DENIED;
}

/// Whether `status` is a denial that a moment's hold by another program may cause.
bool MayBeHeld(const Status& status) {
  return IsWindowsError(status, ERROR_ACCESS_DENIED) ||
         IsWindowsError(status, ERROR_SHARING_VIOLATION);
}

/// Fails where another program holds `path` open, so that it could be neither replaced nor
/// removed; a hold as short as another run's look is waited for.
Status CheckNotHeld(const std::wstring& path, const std::string& shown) {
  auto open = [&] {
    const UniqueWinHandle file(
        CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // Only a hold says anything here: the link and the rename meet any other failure.
    if (file.valid() || GetLastError() != ERROR_SHARING_VIOLATION) return Status();
    return WindowsFailure(shown, ERROR_SHARING_VIOLATION);
  };
  return RetriedWhileHeld(open, path, shown);
}

}  // namespace

Status RetriedWhileHeld(const std::function<Status()>& step, const std::wstring& path,
                        const std::string& shown) {
  Status status = step();
  for (int attempt = 0; attempt < 40 && MayBeHeld(status); ++attempt) {
    Sleep(25);
    status = step();
  }
  if (IsWindowsError(status, ERROR_ACCESS_DENIED) && MayDelete(path)) {
    return WindowsFailure(shown, ERROR_SHARING_VIOLATION);
  }
  return status;
}

Directory::Directory() : handle_(std::make_unique<Handle>()) {}

Directory::~Directory() { EndTurn(); }

Status Directory::TakeTurn(const std::string& shown) {
  if (handle_->turn.valid()) return {};
  // Named after the directory's identity, in the session's namespace: the runs of one user.
  const BY_HANDLE_FILE_INFORMATION& id = handle_->identity;
  wchar_t name[64];
  if (swprintf(name, 64, L"Local\\precomma-turn-%08lx-%08lx%08lx", id.dwVolumeSerialNumber,
               id.nFileIndexHigh, id.nFileIndexLow) < 0) {
    return {};
  }
  UniqueWinHandle turn(CreateMutexW(nullptr, FALSE, name));
  if (!turn.valid()) return {};
  // A run that ended in its turn leaves the mutex abandoned, and so free.
  const DWORD waited = WaitForSingleObject(turn.get(), static_cast<DWORD>(kLongestTurn.count()));
  if (waited == WAIT_TIMEOUT) return Status(shown, MakeError(PrecommaError::kTurnHeld));
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) handle_->turn = std::move(turn);
  return {};
}

void Directory::EndTurn() {
  if (!handle_->turn.valid()) return;
  (void)ReleaseMutex(handle_->turn.get());
  handle_->turn.reset();
}

Status Directory::Open(const std::string& path, const std::string& shown) {
  const std::wstring wide = FromUtf8(path);
  // Held open with a right to its contents, which makes the system weigh the sharing mode,
  // and without sharing the right to delete: no one may rename or remove the directory
  // until the run ends. The current directory is held so by the process itself.
  UniqueWinHandle& opened = handle_->handle;
  for (DWORD rights : {DWORD{FILE_LIST_DIRECTORY}, DWORD{FILE_TRAVERSE}}) {
    opened.reset(CreateFileW(wide.c_str(), rights | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (opened.valid() || GetLastError() != ERROR_ACCESS_DENIED) break;
  }
  if (!opened.valid()) return FromGetLastError(shown);
  BY_HANDLE_FILE_INFORMATION& information = handle_->identity;
  if (!GetFileInformationByHandle(opened.get(), &information)) return FromGetLastError(shown);
  if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Status(shown, std::make_error_code(std::errc::not_a_directory));
  }
  handle_->literal = wide.starts_with(L"\\\\?\\");
  // A drive's current directory, "D:", takes a name as it stands: "D:oto.txt".
  if (path != ".") {
    handle_->prefix = wide;
    if (wide.back() != L'\\' && wide.back() != L'/' && wide.back() != L':') {
      handle_->prefix += L'\\';
    }
  }
  return {};
}

Status Directory::Link(const std::string& name, const std::string& link,
                       const std::string& shown) const {
  const std::wstring wide = handle_->PathOf(name);
  // Held by another program, the file could not be replaced, and a hard link of it perhaps
  // not removed again: nothing is made.
  if (Status held = CheckNotHeld(wide, shown); !held.ok()) return held;
  const std::wstring wide_link = handle_->PathOf(link);
  if (CreateHardLinkW(wide_link.c_str(), wide.c_str(), nullptr)) return {};
  // Where the file system has no hard links, a copy; a name that another run took is left
  // to it.
  Status failed = FromGetLastError(shown);
  if (failed.error() == std::errc::file_exists) return failed;
  if (CopyFileW(wide.c_str(), wide_link.c_str(), TRUE)) return {};
  failed = FromGetLastError(shown);
  // A copy cut short, by a full drive, leaves what it made.
  if (failed.error() != std::errc::file_exists) (void)DeleteFileW(wide_link.c_str());
  return failed;
}

Status Directory::Rename(const std::string& from, const std::string& to,
                         const std::string& shown) const {
  const std::wstring wide_from = handle_->PathOf(from);
  const std::wstring wide_to = handle_->PathOf(to);
  auto move = [&] {
    return MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING)
               ? Status()
               : FromGetLastError(shown);
  };
  return RetriedWhileHeld(move, wide_to, shown);
}

void Directory::Remove(const std::string& name) const {
  const std::wstring wide = handle_->PathOf(name);
  // A hard link of a file that another run holds for a moment is removed once it lets go.
  auto remove = [&] { return DeleteFileW(wide.c_str()) ? Status() : FromGetLastError(name); };
  (void)RetriedWhileHeld(remove, wide, name);
}

bool Directory::Has(const std::string& name) const {
  return GetFileAttributesW(handle_->PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace precomma
