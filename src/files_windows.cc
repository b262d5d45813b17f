#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cwctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "directory.h"
#include "files.h"
#include "security_windows.h"
#include "signals.h"
#include "windows_text.h"

namespace precomma {

namespace {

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

/// A failure of the Windows error `error` on `file`; errors that POSIX knows too read as they
/// do there.
Status WindowsFailure(const std::string& file, DWORD error) {
  static const WindowsCategory windows;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Status(file, std::make_error_code(std::errc::no_such_file_or_directory));
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Status(file, std::make_error_code(std::errc::file_exists));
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

/// The failure on `file` of the error that the system last stored for this thread.
Status FromGetLastError(const std::string& file) { return WindowsFailure(file, GetLastError()); }

/// Marks `file` to be deleted once closed, or clears the mark.
bool SetDeleteOnClose(HANDLE file, bool delete_on_close) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(delete_on_close ? TRUE : FALSE)};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

/// Whether the caller may delete `path`, so that a denial to replace it comes from a handle
/// of another program's, if only one for its attributes or a mapped view, which no sharing
/// mode shows.
bool MayDelete(const std::wstring& path) {
  HANDLE file =
      CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_ACCESS_DENIED;
  CloseHandle(file);
  return true;
}

/// Calls `step`, which replaces or deletes the file `path` (as messages call it, `shown`) and
/// returns the system's error. Windows denies the replacing of a file that any program holds
/// open, if only for a moment, as another run does to look at it: a denial is tried again for
/// up to a second, then said as "in use" where the caller may delete the file, or as the
/// denial it is.
Status RetriedWhileHeld(const std::function<DWORD()>& step, const std::wstring& path,
                        const std::string& shown) {
  DWORD error = step();
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    Sleep(25);
    error = step();
  }
  if (error == ERROR_SUCCESS) return {};
  if (error == ERROR_ACCESS_DENIED && MayDelete(path)) {
    return WindowsFailure(shown, ERROR_SHARING_VIOLATION);
  }
  return WindowsFailure(shown, error);
}

/// Fails where another program holds `path` open, so that it could be neither replaced nor
/// removed; a hold as short as another run's look is waited for.
Status CheckNotHeld(const std::wstring& path, const std::string& shown) {
  auto open = [&] {
    HANDLE file = CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return DWORD{ERROR_SUCCESS};
    }
    // Only a hold says anything here: the link and the rename meet any other failure.
    return GetLastError() == ERROR_SHARING_VIOLATION ? DWORD{ERROR_SHARING_VIOLATION}
                                                     : DWORD{ERROR_SUCCESS};
  };
  return RetriedWhileHeld(open, path, shown);
}

/// Ctrl+C or Ctrl+Break came while the signals were held.
std::atomic<bool> interrupted{false};

/// Set while no signal is held; the closing of the console waits for it.
HANDLE released = CreateEventW(nullptr, TRUE, TRUE, nullptr);

BOOL WINAPI HoldInterrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    interrupted = true;
    return TRUE;
  }
  // The console window closed, or the user logs off: the system ends the process once this
  // returns, or after 5 seconds; the names are put in order first.
  WaitForSingleObject(released, 4000);
  return FALSE;
}

}  // namespace

struct HeldSignals::Saved {};

HeldSignals::HeldSignals() {
  ResetEvent(released);
  SetConsoleCtrlHandler(HoldInterrupt, TRUE);
}

HeldSignals::~HeldSignals() {
  SetEvent(released);
  SetConsoleCtrlHandler(HoldInterrupt, FALSE);
}

bool InterruptedWhileHeld() { return interrupted; }

void RemoveTemporaryNames() {}

struct Directory::Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  /// The directory's volume and file index.
  BY_HANDLE_FILE_INFORMATION identity{};
  /// The directory's path with a separator, to put before a name; empty for the current
  /// directory, in which "NUL" and "CON" are the devices they name.
  std::wstring prefix;
  /// Whether names are taken literally, after a "\\?\" prefix: no device names, no dots or
  /// spaces dropped at their end.
  bool literal = false;
  /// The mutex that this run holds while it has its turn.
  HANDLE turn = nullptr;
  std::wstring PathOf(const std::string& name) const { return prefix + FromUtf8(name); }
};

Directory::Directory() : handle_(std::make_unique<Handle>()) {}

Directory::~Directory() {
  EndTurn();
  if (handle_->handle != INVALID_HANDLE_VALUE) CloseHandle(handle_->handle);
}

void Directory::TakeTurn() {
  if (handle_->turn != nullptr) return;
  // Named after the directory's identity, in the session's namespace: the runs of one user.
  const BY_HANDLE_FILE_INFORMATION& id = handle_->identity;
  wchar_t name[64];
  if (swprintf(name, 64, L"Local\\precomma-turn-%08lx-%08lx%08lx", id.dwVolumeSerialNumber,
               id.nFileIndexHigh, id.nFileIndexLow) < 0) {
    return;
  }
  handle_->turn = CreateMutexW(nullptr, FALSE, name);
  if (handle_->turn == nullptr) return;
  // A run that ended in its turn leaves the mutex abandoned, and so free.
  const DWORD waited = WaitForSingleObject(handle_->turn, static_cast<DWORD>(kLongestTurn.count()));
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(handle_->turn);
    handle_->turn = nullptr;
  }
}

void Directory::EndTurn() {
  if (handle_->turn == nullptr) return;
  ReleaseMutex(handle_->turn);
  CloseHandle(handle_->turn);
  handle_->turn = nullptr;
}

Status Directory::Open(const std::string& path, const std::string& shown) {
  const std::wstring wide = FromUtf8(path);
  // Held open with a right to its contents, which makes the system weigh the sharing mode,
  // and without sharing the right to delete: no one may rename or remove the directory
  // until the run ends. The current directory is held so by the process itself.
  HANDLE& opened = handle_->handle;
  for (DWORD rights : {DWORD{FILE_LIST_DIRECTORY}, DWORD{FILE_TRAVERSE}}) {
    opened = CreateFileW(wide.c_str(), rights | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) break;
  }
  if (opened == INVALID_HANDLE_VALUE) return FromGetLastError(shown);
  BY_HANDLE_FILE_INFORMATION& information = handle_->identity;
  if (!GetFileInformationByHandle(opened, &information)) return FromGetLastError(shown);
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
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return WindowsFailure(shown, error);
  }
  if (CopyFileW(wide.c_str(), wide_link.c_str(), TRUE)) return {};
  Status failed = FromGetLastError(shown);
  // A copy cut short, by a full drive, leaves what it made.
  if (failed.error() != std::errc::file_exists) DeleteFileW(wide_link.c_str());
  return failed;
}

Status Directory::Rename(const std::string& from, const std::string& to,
                         const std::string& shown) const {
  const std::wstring wide_from = handle_->PathOf(from);
  const std::wstring wide_to = handle_->PathOf(to);
  auto move = [&] {
    return MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING)
               ? DWORD{ERROR_SUCCESS}
               : GetLastError();
  };
  return RetriedWhileHeld(move, wide_to, shown);
}

void Directory::Remove(const std::string& name) const {
  const std::wstring wide = handle_->PathOf(name);
  // A hard link of a file that another run holds for a moment is removed once it lets go.
  auto remove = [&] { return DeleteFileW(wide.c_str()) ? DWORD{ERROR_SUCCESS} : GetLastError(); };
  (void)RetriedWhileHeld(remove, wide, name);
}

bool Directory::Has(const std::string& name) const {
  return GetFileAttributesW(handle_->PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(FromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status InputFile::Open(const std::string& path) {
  if (path == kStandardStream) {
    name_ = "standard input";
    fd_ = 0;
    // Else the C library would take CR LF for LF, and a byte 0x1A for the end.
    if (_setmode(fd_, _O_BINARY) == -1) return Status::FromErrno(name_);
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
  if (file == INVALID_HANDLE_VALUE) return FromGetLastError(path);
  // A copy of a private file is made private, as on POSIX by its mode.
  SecurityDescriptor security;
  if (GetFileType(file) == FILE_TYPE_DISK && ReadSecurity(file, &security) == ERROR_SUCCESS &&
      IsPrivate(security)) {
    max_output_mode_ = 0600;
  }
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd_ < 0) {
    CloseHandle(file);
    return Status::FromErrno(path);
  }
  return {};
}

StatusOr<size_t> InputFile::Read(char* buffer, size_t size) {
  constexpr size_t kLargestRead = 1u << 30;
  int got = _read(fd_, buffer, static_cast<unsigned>(size < kLargestRead ? size : kLargestRead));
  if (got < 0) return Status::FromErrno(name_);
  return static_cast<size_t>(got);
}

void InputFile::Close() {
  if (fd_ > 0) _close(fd_);
  fd_ = -1;
}

struct OutputFile::SystemState {
  /// The new file, or the device, pipe or standard output written directly.
  HANDLE file = INVALID_HANDLE_VALUE;
  /// Whether `file` is this one's own, to be closed: not so for standard output.
  bool owns_file = true;
  /// The new file, open for renaming it.
  HANDLE renamer = INVALID_HANDLE_VALUE;
  /// Whether a regular file is replaced, whose security and attributes the new one takes.
  bool keeps_metadata = false;
  /// The replaced file's owner, group and DACL, read when it was looked at: no handle on it
  /// is held while the output is written, which would keep it from being replaced.
  SecurityDescriptor old_security;
  /// The replaced file's attributes, and those that the new one takes over.
  DWORD old_attributes = 0;
  DWORD kept_attributes = 0;
  /// An earlier backup, set aside under the temporary name `earlier_name` until the new file
  /// has its name, and deleted once this is closed unless it was restored.
  HANDLE earlier_backup = INVALID_HANDLE_VALUE;
  std::string earlier_name;
  /// Why the output's name could not be opened to be looked at, where it could not.
  DWORD look_error = ERROR_SUCCESS;
  /// What the backup's hard link, made at the commit, leads to: the file that had the
  /// output's name then.
  BY_HANDLE_FILE_INFORMATION backed_up{};
};

OutputFile::OutputFile() : system_(std::make_unique<SystemState>()) {}

OutputFile::~OutputFile() { Discard(); }

namespace {

/// Opens a new, hidden file under a temporary name `*temporary` in `directory`, for the output
/// `name`, which messages call `shown`; the system deletes it once it is closed, even by the
/// process's death, until that mark is cleared as it takes its name. `*renamer` is a second handle,
/// which may rename it whatever rights the old file's DACL gives once the new file has taken it.
/// It is made with `security`, or with what the directory passes on where that is null.
Status CreateTemporary(const Directory& directory, const std::string& name,
                       const std::string& shown, SECURITY_ATTRIBUTES* security, HANDLE* file,
                       HANDLE* renamer, std::string* temporary) {
  auto create = [&](const std::string& temporary_name) {
    const std::wstring wide = directory.handle().PathOf(temporary_name);
    // The rights to give it the old file's owner and DACL, where the caller has them.
    for (DWORD rights : {DWORD{WRITE_DAC | WRITE_OWNER}, DWORD{WRITE_DAC}}) {
      *file = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | rights,
                          FILE_SHARE_DELETE, security, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (*file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) break;
    }
    if (*file == INVALID_HANDLE_VALUE) return FromGetLastError(shown);
    Status failed;
    if (!SetDeleteOnClose(*file, true)) failed = FromGetLastError(shown);
    if (failed.ok()) {
      *renamer = CreateFileW(wide.c_str(), DELETE, FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
      if (*renamer != INVALID_HANDLE_VALUE) return Status();
      failed = FromGetLastError(shown);
    }
    CloseHandle(*file);
    *file = INVALID_HANDLE_VALUE;
    DeleteFileW(wide.c_str());
    return failed;
  };
  return directory.WithTemporaryName(name, temporary, create);
}

/// Whether `name` is one of the names that Windows keeps for its devices in every directory:
/// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, in any case, with any extension.
bool IsDeviceName(std::string name) {
  name.resize(std::min(name.size(), name.find('.')));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
  return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
         name[3] >= '1' && name[3] <= '9';
}

/// Opens the device or pipe `wide`, which messages call `path`, to be written directly; a file on
/// disk, which is never written in place, is refused.
Status OpenDevice(const std::wstring& wide, const std::string& path, HANDLE* file) {
  *file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
  if (*file == INVALID_HANDLE_VALUE) return FromGetLastError(path);
  if (GetFileType(*file) != FILE_TYPE_DISK) return {};
  CloseHandle(*file);
  *file = INVALID_HANDLE_VALUE;
  return Status(path, std::make_error_code(std::errc::resource_unavailable_try_again));
}

/// Whether `a` and `b` describe one file: the same volume, the same file index.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

/// Reads into `*information` what the system knows of the file that `path` names, without
/// following a link; false where it cannot.
bool Identify(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* information) {
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool read = GetFileInformationByHandle(file, information) != 0;
  CloseHandle(file);
  return read;
}

/// The last part of `path`, after its last separator or its drive, as in "D:oto.txt".
std::wstring LastPart(const std::wstring& path) {
  size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos && path.size() >= 2 && path[1] == L':') separator = 1;
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

/// The full path of the file open as `file`, as the system names it now; empty where it
/// cannot.
std::wstring FinalPathOf(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
  if (length >= path.size()) {
    path.resize(length);
    length = GetFinalPathNameByHandleW(file, path.data(), length, 0);
  }
  path.resize(length < path.size() ? length : 0);
  return path;
}

/// Whether `file`, opened as `name` in `directory` without following a link, is that
/// directory's entry of that name: Wine follows a Linux symbolic link whatever the flags, to
/// a file that renaming or deleting by handle would take from another place. A file whose
/// path the system cannot tell is taken as opened.
bool IsEntryOf(HANDLE file, const Directory::Handle& directory, const std::string& name) {
  const std::wstring path = FinalPathOf(file);
  if (path.empty()) return true;
  // The name as the directory lists it, which an 8.3 alias is not.
  const std::wstring wide = directory.PathOf(name);
  std::wstring listed(MAX_PATH, L'\0');
  const DWORD length = GetLongPathNameW(wide.c_str(), listed.data(), MAX_PATH);
  listed = length > 0 && length < MAX_PATH ? LastPart(listed.substr(0, length)) : LastPart(wide);
  const std::wstring last = LastPart(path);
  if (CompareStringOrdinal(last.data(), static_cast<int>(last.size()), listed.data(),
                           static_cast<int>(listed.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  std::wstring parent = path.substr(0, path.size() - last.size());
  // The folder by its path first: a file server may give one folder another index on each
  // open.
  std::wstring folder_path = FinalPathOf(directory.handle);
  if (!folder_path.empty() && folder_path.back() != L'\\') folder_path += L'\\';
  if (CompareStringOrdinal(parent.data(), static_cast<int>(parent.size()), folder_path.data(),
                           static_cast<int>(folder_path.size()), TRUE) == CSTR_EQUAL) {
    return true;
  }
  HANDLE folder = CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool same = GetFileInformationByHandle(folder, &information) != FALSE &&
                    SameFile(information, directory.identity);
  CloseHandle(folder);
  return same;
}

/// Gives the file open as `file` the name `path`, in place of whatever had it where `replace`.
DWORD RenameByHandle(HANDLE file, const std::wstring& path, bool replace = true) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return GetLastError();
  std::vector<char> storage(sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->ReplaceIfExists = static_cast<BOOLEAN>(replace ? TRUE : FALSE);
  const DWORD written = GetFullPathNameW(path.c_str(), length, rename->FileName, nullptr);
  if (written == 0 || written >= length) return GetLastError();
  rename->FileNameLength = written * sizeof(wchar_t);
  if (!SetFileInformationByHandle(file, FileRenameInfo, rename,
                                  static_cast<DWORD>(storage.size()))) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

}  // namespace

Status OutputFile::OpenStandardOutput() {
  system_->file = GetStdHandle(STD_OUTPUT_HANDLE);
  system_->owns_file = false;
  return {};
}

std::optional<Status> OutputFile::OpenOutsideDirectories() {
  // Windows has no names for a process's own descriptors; "\\.\NUL" and "\\?\COM1" name
  // devices, while "\\.\C:\oto.txt" is a file in a directory.
  const bool device_namespace = name_.size() > 4 && (name_[0] == '\\' || name_[0] == '/') &&
                                name_[1] == name_[0] && (name_[2] == '.' || name_[2] == '?') &&
                                name_[3] == name_[0] &&
                                name_.find_first_of("\\/:", 4) == std::string::npos;
  if (!device_namespace) return std::nullopt;
  return OpenDevice(FromUtf8(name_), name_, &system_->file);
}

Status OutputFile::Look(Found* found) {
  SystemState& system = *system_;
  using Kind = Found::Kind;
  const Directory::Handle& directory = directory_.handle();
  // The name that a file made as `base_` gets: "oto.txt." is "oto.txt", and so is its backup.
  if (const size_t end = base_.find_last_not_of(". ");
      !directory.literal && end != std::string::npos) {
    base_.resize(end + 1);
  }
  // A device in every directory, whether or not the port is there: never a file.
  if (!directory.literal && IsDeviceName(base_)) {
    found->kind = Kind::kSpecial;
    return {};
  }
  const std::wstring wide = directory.PathOf(base_);
  // What the name is, is taken from a handle opened on it, one that reads and writes nothing.
  HANDLE probe = CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    system.look_error = GetLastError();
    // Some devices, as CON, open only to be read or written.
    found->kind = system.look_error == ERROR_FILE_NOT_FOUND ? Kind::kMissing : Kind::kSpecial;
    return {};
  }
  if (GetFileType(probe) != FILE_TYPE_DISK) {
    // A device (NUL, COM1, ...) or a pipe.
    CloseHandle(probe);
    found->kind = Kind::kSpecial;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION information;
  DWORD error = GetFileInformationByHandle(probe, &information) ? ERROR_SUCCESS : GetLastError();
  const bool is_directory =
      error == ERROR_SUCCESS && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool elsewhere = error == ERROR_SUCCESS && !IsEntryOf(probe, directory, base_);
  if (error == ERROR_SUCCESS && !is_directory) error = ReadSecurity(probe, &system.old_security);
  CloseHandle(probe);
  if (error != ERROR_SUCCESS) return WindowsFailure(name_, error);
  if (elsewhere && !is_directory) return Status(name_, MakeError(PrecommaError::kLinkElsewhere));
  system.old_attributes = information.dwFileAttributes;
  found->kind = is_directory ? Kind::kDirectory : Kind::kRegular;
  return {};
}

Status OutputFile::OpenFound(const Found& found, unsigned max_mode) {
  SystemState& system = *system_;
  const std::wstring wide = directory_.handle().PathOf(base_);
  if (found.kind == Found::Kind::kSpecial) {
    // Where the look failed too, its failure is the one that says most.
    Status opened = OpenDevice(wide, name_, &system.file);
    if (opened.ok() || system.look_error == ERROR_SUCCESS) return opened;
    return WindowsFailure(name_, system.look_error);
  }
  // Windows refuses to replace a read-only file: say so before any work is done, of the
  // backup too.
  const DWORD attributes = system.old_attributes;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    return Status(name_, std::make_error_code(std::errc::permission_denied));
  }
  if (!backup_.empty()) {
    const DWORD backup = GetFileAttributesW(directory_.handle().PathOf(backup_).c_str());
    if (backup != INVALID_FILE_ATTRIBUTES && (backup & FILE_ATTRIBUTE_READONLY)) {
      return Status(backup_path_, std::make_error_code(std::errc::permission_denied));
    }
  }
  system.kept_attributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  system.keeps_metadata = found.kind == Found::Kind::kRegular;
  replaces_ = true;
  // Readable by nobody else, as the input, until it takes the replaced file's DACL.
  PrivateSecurity security;
  const bool is_private = (max_mode & 0066) == 0;
  if (is_private) {
    const DWORD error = security.Make();
    if (error != ERROR_SUCCESS) return WindowsFailure(name_, error);
  }
  return CreateTemporary(directory_, base_, name_, is_private ? security.attributes() : nullptr,
                         &system.file, &system.renamer, &temporary_);
}

bool OutputFile::WritesInto(const InputFile& input) const {
  BY_HANDLE_FILE_INFORMATION in;
  BY_HANDLE_FILE_INFORMATION out;
  const HANDLE file = system_->file;
  if (replaces_ || file == INVALID_HANDLE_VALUE || input.fd_ < 0) return false;
  // The C library keeps the handle of a descriptor as an integer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto input_handle = reinterpret_cast<HANDLE>(_get_osfhandle(input.fd_));
  return GetFileType(file) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(input_handle, &in) != FALSE &&
         GetFileInformationByHandle(file, &out) != FALSE && SameFile(in, out);
}

Status OutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    constexpr size_t kLargestWrite = 1u << 30;
    const size_t size = bytes.size() < kLargestWrite ? bytes.size() : kLargestWrite;
    DWORD written = 0;
    if (!::WriteFile(system_->file, bytes.data(), static_cast<DWORD>(size), &written, nullptr)) {
      return FromGetLastError(name_);
    }
    bytes.remove_prefix(written);
  }
  return {};
}

Status OutputFile::Write(std::span<const std::string_view> pieces) {
  for (std::string_view piece : pieces) {
    Status written = Write(piece);
    if (!written.ok()) return written;
  }
  return {};
}

Status OutputFile::CloseDirect() {
  const HANDLE file = std::exchange(system_->file, INVALID_HANDLE_VALUE);
  if (!system_->owns_file || CloseHandle(file)) return {};
  return FromGetLastError(name_);
}

Status OutputFile::KeepMetadata() {
  SystemState& system = *system_;
  // Hidden while temporary, the file shows as the old one did, or as any new file. Windows
  // marks it for archiving, as it does any file written.
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(system.file, FileBasicInfo, &basic, sizeof basic)) {
    return FromGetLastError(name_);
  }
  basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
  basic.FileAttributes =
      (basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN}) | system.kept_attributes;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(system.file, FileBasicInfo, &basic, sizeof basic)) {
    return FromGetLastError(name_);
  }
  if (!system.keeps_metadata) return {};
  const DWORD error = WriteSecurity(system.old_security, system.file);
  return error == ERROR_SUCCESS ? Status() : WindowsFailure(name_, error);
}

Status OutputFile::CloseNew() {
  // Closed before it is given its final name: file systems report some write failures only
  // here. The second handle keeps it, still to be deleted should the process end.
  const HANDLE file = std::exchange(system_->file, INVALID_HANDLE_VALUE);
  return CloseHandle(file) ? Status() : FromGetLastError(name_);
}

Status OutputFile::TakeName() {
  const HANDLE renamer = std::exchange(system_->renamer, INVALID_HANDLE_VALUE);
  const std::wstring wide = directory_.handle().PathOf(base_);
  // The mark goes in the last moment before the name is taken: only a process ended between
  // these two calls leaves the temporary name.
  Status renamed = SetDeleteOnClose(renamer, false) ? Status() : FromGetLastError(name_);
  if (renamed.ok()) {
    renamed = RetriedWhileHeld([&] { return RenameByHandle(renamer, wide); }, wide, name_);
  }
  // Closed at once: Windows would not replace the new file while it is open.
  CloseHandle(renamer);
  return renamed;
}

Status OutputFile::TakeNameAfterBackup() {
  if (!Identify(directory_.handle().PathOf(backup_temporary_), &system_->backed_up)) {
    return FromGetLastError(name_);
  }
  Status status = SetAsideBackup();
  if (!status.ok()) return status;
  status = directory_.Rename(backup_temporary_, backup_, backup_path_);
  if (status.ok()) {
    status = TakeName();
    if (!status.ok()) TakeBackBackupName();
  }
  // Should the new file fail to take its name, an earlier backup has its own back.
  if (!status.ok()) RestoreBackup();
  return status;
}

Status OutputFile::SetAsideBackup() {
  SystemState& system = *system_;
  const std::wstring wide = directory_.handle().PathOf(backup_);
  HANDLE earlier = INVALID_HANDLE_VALUE;
  // Not shared for deleting: another run sets it aside after this one, or not at all.
  auto open = [&] {
    earlier = CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return earlier != INVALID_HANDLE_VALUE ? DWORD{ERROR_SUCCESS} : GetLastError();
  };
  if (Status opened = RetriedWhileHeld(open, wide, backup_path_); !opened.ok()) {
    return opened.error() == std::errc::no_such_file_or_directory ? Status() : opened;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(earlier, &information)) {
    Status failed = FromGetLastError(backup_path_);
    CloseHandle(earlier);
    return failed;
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    CloseHandle(earlier);
    return Status(backup_path_, std::make_error_code(std::errc::is_a_directory));
  }
  if (!IsEntryOf(earlier, directory_.handle(), backup_)) {
    CloseHandle(earlier);
    return Status(backup_path_, MakeError(PrecommaError::kLinkElsewhere));
  }
  // Already a hard link of the old file, it has nothing to keep, and a handle on it would
  // keep the old file from being replaced.
  if (SameFile(information, system.backed_up)) {
    CloseHandle(earlier);
    return {};
  }
  system.earlier_backup = earlier;
  auto set_aside = [&](const std::string& temporary) {
    const DWORD error =
        RenameByHandle(earlier, directory_.handle().PathOf(temporary), /*replace=*/false);
    return error == ERROR_SUCCESS ? Status() : WindowsFailure(backup_path_, error);
  };
  Status status = directory_.WithTemporaryName(backup_, &system.earlier_name, set_aside);
  if (!status.ok()) return status;
  // From here the system deletes it, should the process end, as the backup's rename would.
  if (SetDeleteOnClose(earlier, true)) return {};
  status = FromGetLastError(backup_path_);
  RestoreBackup();
  return status;
}

void OutputFile::TakeBackBackupName() {
  const std::wstring wide = directory_.handle().PathOf(backup_);
  HANDLE backup = CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (backup == INVALID_HANDLE_VALUE) return;
  // Only the old file's own hard link goes back, to its temporary name, which Discard()
  // removes: a link that another program holds the file by can be renamed, not always
  // removed. Whatever took the name since, another run's backup or output, stays.
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(backup, &information) &&
      SameFile(information, system_->backed_up) &&
      IsEntryOf(backup, directory_.handle(), backup_)) {
    (void)RenameByHandle(backup, directory_.handle().PathOf(backup_temporary_), /*replace=*/false);
  }
  CloseHandle(backup);
}

void OutputFile::RestoreBackup() {
  SystemState& system = *system_;
  if (system.earlier_name.empty()) return;
  const HANDLE earlier = system.earlier_backup;
  // Where the name has been taken meanwhile, by another run's backup, it goes as it would
  // have with this run's.
  if (SetDeleteOnClose(earlier, false) &&
      RenameByHandle(earlier, directory_.handle().PathOf(backup_), /*replace=*/false) !=
          ERROR_SUCCESS) {
    SetDeleteOnClose(earlier, true);
  }
  system.earlier_name.clear();
}

void OutputFile::CloseHandles() {
  SystemState& system = *system_;
  if (system.earlier_backup != INVALID_HANDLE_VALUE) CloseHandle(system.earlier_backup);
  system.earlier_backup = INVALID_HANDLE_VALUE;
  if (system.file != INVALID_HANDLE_VALUE && system.owns_file) CloseHandle(system.file);
  system.file = INVALID_HANDLE_VALUE;
  if (system.renamer != INVALID_HANDLE_VALUE) CloseHandle(system.renamer);
  system.renamer = INVALID_HANDLE_VALUE;
}

}  // namespace precomma
