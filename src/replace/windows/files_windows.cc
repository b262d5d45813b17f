#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "replace/files.h"
#include "replace/path.h"
#include "replace/windows/directory_windows.h"
#include "replace/windows/security_windows.h"
#include "system/windows/windows_error.h"
#include "system/windows/windows_handle.h"
#include "system/windows/windows_text.h"

namespace precomma {

namespace {

/// Marks `file` to be deleted once closed, or clears the mark; failures are reported on
/// `shown`.
Status SetDeleteOnClose(HANDLE file, bool delete_on_close, const std::string& shown) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(delete_on_close ? TRUE : FALSE)};
  if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
    return {};
  }
  return FromGetLastError(shown);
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

/// Opens the device or pipe `wide`, which messages call `path`, to be written directly; a file
/// on disk, which is never written in place, is refused.
StatusOr<UniqueWinHandle> OpenDevice(const std::wstring& wide, const std::string& path) {
  UniqueWinHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return FromGetLastError(path);
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return file;
  return Status(path, std::make_error_code(std::errc::resource_unavailable_try_again));
}

/// Whether `a` and `b` describe one file: the same volume, the same file index.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

/// What the system knows of the file that `path` names, without following a link; failures
/// are reported on `shown`.
StatusOr<BY_HANDLE_FILE_INFORMATION> Identify(const std::wstring& path, const std::string& shown) {
  const UniqueWinHandle file(CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &information)) {
    return FromGetLastError(shown);
  }
  return information;
}

/// Opens the file that `path` names, without following a link, to rename it; shares every
/// right, so that it keeps no other run from looking at it.
UniqueWinHandle OpenToRename(const std::wstring& path) {
  return UniqueWinHandle(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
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
  std::wstring folder_path = FinalPathOf(directory.handle.get());
  if (!folder_path.empty() && folder_path.back() != L'\\') folder_path += L'\\';
  if (CompareStringOrdinal(parent.data(), static_cast<int>(parent.size()), folder_path.data(),
                           static_cast<int>(folder_path.size()), TRUE) == CSTR_EQUAL) {
    return true;
  }
  const UniqueWinHandle folder(CreateFileW(
      parent.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  return folder.valid() && GetFileInformationByHandle(folder.get(), &information) != FALSE &&
         SameFile(information, directory.identity);
}

/// Gives the file open as `file` the name `path`, in place of whatever had it where `replace`;
/// failures are reported on `shown`.
Status RenameByHandle(HANDLE file, const std::wstring& path, const std::string& shown,
                      bool replace = true) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return FromGetLastError(shown);
  std::vector<char> storage(sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->ReplaceIfExists = static_cast<BOOLEAN>(replace ? TRUE : FALSE);
  const DWORD written = GetFullPathNameW(path.c_str(), length, rename->FileName, nullptr);
  if (written == 0) return FromGetLastError(shown);
  // The path grew between the two calls, as where the current directory was renamed: a
  // failure, which the system stores no error for.
  if (written >= length) {
    return Status(shown, std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  rename->FileNameLength = written * sizeof(wchar_t);
  if (!SetFileInformationByHandle(file, FileRenameInfo, rename,
                                  static_cast<DWORD>(storage.size()))) {
    return FromGetLastError(shown);
  }
  return {};
}

/// Opens a new, hidden file under a temporary name `*temporary` in `directory`, for the output
/// `name`, which messages call `shown`; the system deletes it once it is closed, even by the
/// process's death, until that mark is cleared as it takes its name. `*renamer` is a second
/// handle, which may rename it whatever rights the old file's DACL gives once the new file has
/// taken it. It is made with `security`, or with what the directory passes on where that is
/// null.
Status CreateTemporary(const Directory& directory, const std::string& name,
                       const std::string& shown, SECURITY_ATTRIBUTES* security,
                       UniqueWinHandle* file, UniqueWinHandle* renamer, std::string* temporary) {
  auto create = [&](const std::string& temporary_name) {
    const std::wstring wide = directory.handle().PathOf(temporary_name);
    // The rights to give it the old file's owner and DACL, where the caller has them.
    for (DWORD rights : {DWORD{WRITE_DAC | WRITE_OWNER}, DWORD{WRITE_DAC}}) {
      file->reset(CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | rights,
                              FILE_SHARE_DELETE, security, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                              nullptr));
      if (file->valid() || GetLastError() != ERROR_ACCESS_DENIED) break;
    }
    if (!file->valid()) return FromGetLastError(shown);
    Status failed = SetDeleteOnClose(file->get(), true, shown);
    if (failed.ok()) {
      renamer->reset(CreateFileW(wide.c_str(), DELETE, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
      if (renamer->valid()) return Status();
      failed = FromGetLastError(shown);
    }
    file->reset();
    (void)DeleteFileW(wide.c_str());
    return failed;
  };
  return WithTemporaryName(name, temporary, create);
}

}  // namespace

bool DescriptorTraits::Close(int fd) { return _close(fd) == 0; }

Status InputFile::Open(const std::string& path) {
  if (path == kStandardStream) {
    name_ = "standard input";
    fd_.reset(0);
    // Else the C library would take CR LF for LF, and a byte 0x1A for the end.
    if (_setmode(fd_.get(), _O_BINARY) == -1) return Status::FromErrno(name_);
    return {};
  }
  name_ = path;
  std::wstring wide = FromUtf8(path);
  struct _stat64 st;
  if (_wstat64(wide.c_str(), &st) == 0 && (st.st_mode & _S_IFDIR)) {
    return Status(path, std::make_error_code(std::errc::is_a_directory));
  }
  UniqueWinHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return FromGetLastError(path);
  // A copy of a private file is made private, as on POSIX by its mode; a file whose security
  // cannot be read is taken as any other.
  SecurityDescriptor security;
  if (GetFileType(file.get()) == FILE_TYPE_DISK && ReadSecurity(file.get(), &security, path).ok() &&
      IsPrivate(security)) {
    max_output_mode_ = 0600;
  }
  fd_.reset(_open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY));
  if (!fd_.valid()) return Status::FromErrno(path);
  // The descriptor owns the handle now.
  (void)file.release();
  return {};
}

StatusOr<size_t> InputFile::Read(char* buffer, size_t size) {
  constexpr size_t kLargestRead = 1u << 30;
  int got =
      _read(fd_.get(), buffer, static_cast<unsigned>(size < kLargestRead ? size : kLargestRead));
  if (got < 0) return Status::FromErrno(name_);
  return static_cast<size_t>(got);
}

void InputFile::Close() {
  // Standard input stays open, as the caller's.
  if (fd_.get() == 0) (void)fd_.release();
  fd_.reset();
}

/// The steps of a replace with a backup, where no signal can be held back from ending the
/// process: the backup takes its name before the new file takes the output's, so that the old
/// file always has one of the two. An earlier backup waits under a temporary name meanwhile,
/// to have its name back should the new file fail to take the output's; the system deletes it
/// once this ends, unless it had its name back.
class BackupFirst {
 public:
  /// For the backup `backup` of the output in `directory`, which messages call `shown`, and
  /// whose old file has the hard link `old_link` to become it; `hold` holds the backup while
  /// it has its name.
  BackupFirst(const Directory& directory, const std::string& shown, const BackupName& backup,
              const std::string& old_link, UniqueWinHandle& hold)
      : directory_(directory), shown_(shown), backup_(backup), old_link_(old_link), hold_(hold) {}

  /// Gives the backup its name, then calls `take_name`; a failure puts the names back.
  Status TakeNames(const std::function<Status()>& take_name);

 private:
  /// Renames an earlier backup to a temporary name, to be deleted once the output is replaced.
  Status SetAside();
  /// Gives the old file's hard link the backup's name by `hold_`, which it keeps open.
  Status NameBackup();
  /// Gives the old file's hard link, named as the backup, its temporary name back, where the
  /// backup's name still holds it.
  void TakeBack();
  /// Gives an earlier backup set aside its name back.
  void Restore();

  const Directory& directory_;
  const std::string& shown_;
  const BackupName& backup_;
  const std::string& old_link_;
  /// The backup, open to be renamed, while it has its name: a program that opened the old
  /// file meanwhile without sharing the right to rename it would keep the backup from
  /// having its temporary name back, and so the earlier backup from having its own. Open, it
  /// lets no program open the file so.
  UniqueWinHandle& hold_;
  /// What the backup's hard link leads to: the file that had the output's name.
  BY_HANDLE_FILE_INFORMATION backed_up_{};
  /// An earlier backup, and the temporary name it is set aside under; empty where none is.
  UniqueWinHandle earlier_;
  std::string earlier_name_;
};

Status BackupFirst::TakeNames(const std::function<Status()>& take_name) {
  StatusOr<BY_HANDLE_FILE_INFORMATION> identified =
      Identify(directory_.handle().PathOf(old_link_), shown_);
  if (!identified.ok()) return identified.status();
  backed_up_ = *identified;
  Status status = SetAside();
  if (!status.ok()) return status;
  status = NameBackup();
  if (status.ok()) {
    status = take_name();
    if (!status.ok()) TakeBack();
  }
  // Should the new file fail to take its name, an earlier backup has its own back.
  if (!status.ok()) Restore();
  return status;
}

Status BackupFirst::SetAside() {
  const std::wstring wide = directory_.handle().PathOf(backup_.name);
  UniqueWinHandle earlier;
  // Not shared for deleting: another run sets it aside after this one, or not at all.
  auto open = [&] {
    earlier.reset(CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return earlier.valid() ? Status() : FromGetLastError(backup_.path);
  };
  if (Status opened = RetriedWhileHeld(open, wide, backup_.path); !opened.ok()) {
    return opened.error() == std::errc::no_such_file_or_directory ? Status() : opened;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(earlier.get(), &information)) {
    return FromGetLastError(backup_.path);
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return Status(backup_.path, std::make_error_code(std::errc::is_a_directory));
  }
  if (!IsEntryOf(earlier.get(), directory_.handle(), backup_.name)) {
    return Status(backup_.path, MakeError(PrecommaError::kLinkElsewhere));
  }
  // Already a hard link of the old file, it has nothing to keep, and a handle on it would
  // keep the old file from being replaced.
  if (SameFile(information, backed_up_)) return {};
  earlier_ = std::move(earlier);
  auto set_aside = [&](const std::string& temporary) {
    return RenameByHandle(earlier_.get(), directory_.handle().PathOf(temporary), backup_.path,
                          /*replace=*/false);
  };
  Status status = WithTemporaryName(backup_.name, &earlier_name_, set_aside);
  if (!status.ok()) return status;
  // From here the system deletes it, should the process end, as the backup's rename would.
  status = SetDeleteOnClose(earlier_.get(), true, backup_.path);
  if (!status.ok()) Restore();
  return status;
}

Status BackupFirst::NameBackup() {
  const std::wstring link = directory_.handle().PathOf(old_link_);
  const std::wstring wide = directory_.handle().PathOf(backup_.name);
  auto rename = [&] {
    hold_ = OpenToRename(link);
    return hold_.valid() ? RenameByHandle(hold_.get(), wide, backup_.path)
                         : FromGetLastError(backup_.path);
  };
  Status status = RetriedWhileHeld(rename, wide, backup_.path);
  if (!status.ok()) hold_.reset();
  return status;
}

void BackupFirst::TakeBack() {
  const std::wstring wide = directory_.handle().PathOf(backup_.name);
  UniqueWinHandle backup = std::move(hold_);
  // Where the hold had to go, a program that holds the file a moment is waited for.
  auto open = [&] {
    if (!backup.valid()) backup = OpenToRename(wide);
    return backup.valid() ? Status() : FromGetLastError(backup_.path);
  };
  if (!RetriedWhileHeld(open, wide, backup_.path).ok()) return;
  // Only the old file's own hard link goes back, to its temporary name, which Discard()
  // removes: a link that another program holds the file by can be renamed, not always
  // removed. Whatever took the name since, another run's backup or output, stays.
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(backup.get(), &information) && SameFile(information, backed_up_) &&
      IsEntryOf(backup.get(), directory_.handle(), backup_.name)) {
    (void)RenameByHandle(backup.get(), directory_.handle().PathOf(old_link_), backup_.path,
                         /*replace=*/false);
  }
}

void BackupFirst::Restore() {
  if (earlier_name_.empty()) return;
  // Where the name has been taken meanwhile, by another run's backup, it goes as it would
  // have with this run's.
  if (SetDeleteOnClose(earlier_.get(), false, backup_.path).ok() &&
      !RenameByHandle(earlier_.get(), directory_.handle().PathOf(backup_.name), backup_.path,
                      /*replace=*/false)
           .ok()) {
    (void)SetDeleteOnClose(earlier_.get(), true, backup_.path);
  }
  earlier_name_.clear();
}

struct OutputFile::SystemState {
  /// The new file, or the device, pipe or standard output written directly.
  UniqueWinHandle file;
  /// Whether `file` is this one's own, to be closed: not so for standard output.
  bool owns_file = true;
  /// The new file, open for renaming it.
  UniqueWinHandle renamer;
  /// Whether a regular file is replaced, whose security and attributes the new one takes.
  bool keeps_metadata = false;
  /// The replaced file's owner, group and DACL, read when it was looked at: no handle on it
  /// is held while the output is written, which would keep it from being replaced.
  SecurityDescriptor old_security;
  /// The replaced file's attributes, and those that the new one takes over.
  DWORD old_attributes = 0;
  DWORD kept_attributes = 0;
  /// Why the output's name could not be opened to be looked at, where it could not.
  Status look_failure;
  /// The backup while it has its name, until the new file takes the output's (BackupFirst).
  UniqueWinHandle backup_hold;
};

OutputFile::OutputFile() : system_(std::make_unique<SystemState>()) {}

OutputFile::~OutputFile() { Discard(); }

Status OutputFile::OpenStandardOutput() {
  system_->file.reset(GetStdHandle(STD_OUTPUT_HANDLE));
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
  StatusOr<UniqueWinHandle> device = OpenDevice(FromUtf8(name_), name_);
  if (!device.ok()) return device.status();
  system_->file = std::move(*device);
  return Status();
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
  const UniqueWinHandle probe(CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
  if (!probe.valid()) {
    const DWORD error = GetLastError();
    system.look_failure = WindowsFailure(name_, error);
    // Some devices, as CON, open only to be read or written.
    found->kind = error == ERROR_FILE_NOT_FOUND ? Kind::kMissing : Kind::kSpecial;
    return {};
  }
  if (GetFileType(probe.get()) != FILE_TYPE_DISK) {
    // A device (NUL, COM1, ...) or a pipe.
    found->kind = Kind::kSpecial;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(probe.get(), &information)) return FromGetLastError(name_);
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    found->kind = Kind::kDirectory;
    return {};
  }
  if (Status read = ReadSecurity(probe.get(), &system.old_security, name_); !read.ok()) {
    return read;
  }
  if (!IsEntryOf(probe.get(), directory, base_)) {
    return Status(name_, MakeError(PrecommaError::kLinkElsewhere));
  }
  system.old_attributes = information.dwFileAttributes;
  found->kind = Kind::kRegular;
  return {};
}

Status OutputFile::OpenFound(const Found& found, unsigned max_mode) {
  SystemState& system = *system_;
  const std::wstring wide = directory_.handle().PathOf(base_);
  if (found.kind == Found::Kind::kSpecial) {
    StatusOr<UniqueWinHandle> device = OpenDevice(wide, name_);
    if (device.ok()) {
      system.file = std::move(*device);
      return {};
    }
    // Where the look failed too, its failure is the one that says most.
    return system.look_failure.ok() ? device.status() : system.look_failure;
  }
  // Windows refuses to replace a read-only file: say so before any work is done, of the
  // backup too.
  const DWORD attributes = system.old_attributes;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    return Status(name_, std::make_error_code(std::errc::permission_denied));
  }
  if (!backup_.name.empty()) {
    const DWORD backup = GetFileAttributesW(directory_.handle().PathOf(backup_.name).c_str());
    if (backup != INVALID_FILE_ATTRIBUTES && (backup & FILE_ATTRIBUTE_READONLY)) {
      return Status(backup_.path, std::make_error_code(std::errc::permission_denied));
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
    if (Status made = security.Make(name_); !made.ok()) return made;
  }
  return CreateTemporary(directory_, base_, name_, is_private ? security.attributes() : nullptr,
                         &system.file, &system.renamer, &temporary_);
}

bool OutputFile::WritesInto(const InputFile& input) const {
  BY_HANDLE_FILE_INFORMATION in;
  BY_HANDLE_FILE_INFORMATION out;
  const HANDLE file = system_->file.get();
  if (replaces_ || !system_->file.valid() || !input.fd_.valid()) return false;
  // The C library keeps the handle of a descriptor as an integer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto input_handle = reinterpret_cast<HANDLE>(_get_osfhandle(input.fd_.get()));
  return GetFileType(file) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(input_handle, &in) != FALSE &&
         GetFileInformationByHandle(file, &out) != FALSE && SameFile(in, out);
}

Status OutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    constexpr size_t kLargestWrite = 1u << 30;
    const size_t size = bytes.size() < kLargestWrite ? bytes.size() : kLargestWrite;
    DWORD written = 0;
    if (!::WriteFile(system_->file.get(), bytes.data(), static_cast<DWORD>(size), &written,
                     nullptr)) {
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
  if (!system_->owns_file) (void)system_->file.release();
  return system_->file.Close() ? Status() : FromGetLastError(name_);
}

Status OutputFile::KeepMetadata() {
  SystemState& system = *system_;
  const HANDLE file = system.file.get();
  // Hidden while temporary, the file shows as the old one did, or as any new file. Windows
  // marks it for archiving, as it does any file written.
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return FromGetLastError(name_);
  }
  basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
  basic.FileAttributes =
      (basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN}) | system.kept_attributes;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) {
    return FromGetLastError(name_);
  }
  if (!system.keeps_metadata) return {};
  return WriteSecurity(system.old_security, file, name_);
}

Status OutputFile::CloseNew() {
  // Closed before it is given its final name: file systems report some write failures only
  // here. The second handle keeps it, still to be deleted should the process end.
  return system_->file.Close() ? Status() : FromGetLastError(name_);
}

Status OutputFile::TakeName() {
  UniqueWinHandle renamer = std::move(system_->renamer);
  const std::wstring wide = directory_.handle().PathOf(base_);
  // The mark goes in the last moment before the name is taken: only a process ended between
  // these two calls leaves the temporary name.
  Status renamed = SetDeleteOnClose(renamer.get(), false, name_);
  // The backup's hold would keep the old file from being replaced: it goes for each try,
  // and is back after a failed one.
  UniqueWinHandle& hold = system_->backup_hold;
  auto rename = [&] {
    const bool held = hold.valid();
    hold.reset();
    Status status = RenameByHandle(renamer.get(), wide, name_);
    if (!status.ok() && held) hold = OpenToRename(directory_.handle().PathOf(backup_.name));
    return status;
  };
  if (renamed.ok()) renamed = RetriedWhileHeld(rename, wide, name_);
  // The renamer closes as this returns: Windows would not replace the new file while it is
  // open.
  return renamed;
}

Status OutputFile::TakeNames() {
  Status status;
  if (backup_temporary_.empty()) {
    status = TakeName();
  } else {
    BackupFirst backup(directory_, name_, backup_, backup_temporary_, system_->backup_hold);
    status = backup.TakeNames([this] { return TakeName(); });
  }
  if (status.ok()) temporary_.clear();
  return status;
}

void OutputFile::CloseHandles() {
  SystemState& system = *system_;
  if (!system.owns_file) (void)system.file.release();
  system.file.reset();
  system.renamer.reset();
  system.backup_hold.reset();
}

}  // namespace precomma
