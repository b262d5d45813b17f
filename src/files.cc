#include "files.h"

#include <chrono>
#include <random>
#include <system_error>

#include "directory.h"
#include "process.h"
#include "signals.h"

namespace precomma {

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

#ifdef _WIN32
// No signal can be held back from ending a process on Windows: the backup takes its name
// before the new file takes the output's, so that the old file always has one of the two.
// An earlier backup waits under a temporary name meanwhile, to have its name back should
// the new file fail to take the output's.
constexpr bool kBackupFirst = true;
#else
// Signals are held back: the backup takes its name last, so that a failure before leaves an
// earlier backup as it was.
constexpr bool kBackupFirst = false;
#endif

bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

/// Whether `path` names a file in the current directory of a Windows drive, as "D:oto.txt".
bool IsDriveRelative(const std::string& path) {
  return kSeparators.size() > 1 && path.size() >= 2 && path[1] == ':' &&
         path.find_first_of(kSeparators) == std::string::npos;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  if (IsDriveRelative(path)) return path.substr(0, 2);
  const size_t separator = path.find_last_of(kSeparators);
  if (separator == std::string::npos) return ".";
  // The root keeps its separator: "/", and on Windows "C:\\".
  const bool root = separator == 0 || (kSeparators.size() > 1 && separator == 2 && path[1] == ':');
  return root ? path.substr(0, separator + 1) : path.substr(0, separator);
}

std::string BaseName(const std::string& path) {
  if (IsDriveRelative(path)) return path.substr(2);
  const size_t separator = path.find_last_of(kSeparators);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool KeepsEnding(const std::string& name) {
#ifdef _WIN32
  return name.empty() || (name.back() != '.' && name.back() != ' ');
#else
  (void)name;
  return true;
#endif
}

size_t NameLength(const std::string& name) {
#ifdef _WIN32
  size_t units = 0;
  for (const char byte : name) {
    // One unit a character, two for one beyond the Basic Multilingual Plane.
    if (!IsContinuationByte(byte)) ++units;
    if (static_cast<unsigned char>(byte) >= 0xF0) ++units;
  }
  return units;
#else
  return name.size();
#endif
}

std::string TemporaryName(const std::string& name) {
  static std::minstd_rand generator(
      ProcessId() ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix = ".";
  for (int i = 0; i < 6; ++i) suffix += kLetters[generator() % kLetters.size()];
  // As many whole characters of `name` as leave room for the dot before and the suffix,
  // counted in bytes: never fewer than UTF-16 units, so the name fits Windows' limit and
  // that of the file systems which Wine keeps names on in UTF-8.
  size_t kept = 0;
  for (size_t at = 0; at < name.size();) {
    size_t next = at + 1;
    while (next < name.size() && IsContinuationByte(name[next])) ++next;
    if (1 + next + suffix.size() > kLongestName) break;
    kept = at = next;
  }
  std::string temporary(1, '.');
  return temporary.append(name, 0, kept).append(suffix);
}

Status Directory::WithTemporaryName(const std::string& name, std::string* temporary,
                                    const std::function<Status(const std::string&)>& make) const {
  Status made;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = TemporaryName(name);
    made = make(*temporary);
    if (made.error() != std::errc::file_exists) break;
  }
  if (!made.ok()) temporary->clear();
  return made;
}

bool OutputFile::MadeByAnother(const Found& found) {
  if (!found.shared_directory || found.kind == Found::Kind::kMissing) return false;
  // Another hard link of a regular file may be anyone's who could link to it, and the replaced
  // file would keep the permissions that let them read it.
  return !found.owned_by_caller_or_directory_owner ||
         (found.kind == Found::Kind::kRegular && found.links > 1);
}

StatusOr<std::string> BackupSuffix(const std::string& simple_backup_suffix) {
  // Either system's separator: the one variable may serve both.
  if (simple_backup_suffix.empty() ||
      simple_backup_suffix.find_first_of("/\\") != std::string::npos) {
    return std::string("~");
  }
  if (!KeepsEnding(simple_backup_suffix)) {
    return Status::Refusal("", "backup suffix '" + simple_backup_suffix +
                                   "' ends in a dot or a space, which Windows drops from "
                                   "names; set SIMPLE_BACKUP_SUFFIX to another");
  }
  return simple_backup_suffix;
}

StatusOr<BackupName> MakeBackupName(const std::string& path, const std::string& base,
                                    const std::string& suffix) {
  BackupName backup{base + suffix, ""};
  // Named from the name the file has, which Windows may have shortened.
  backup.path = path.substr(0, path.size() - BaseName(path).size()) + backup.name;
  if (NameLength(backup.name) > kLongestName) {
    return Status(backup.path, std::make_error_code(std::errc::filename_too_long));
  }
  return backup;
}

Status CheckBackupName(const std::string& output, const std::string& suffix) {
  if (suffix.empty() || output == kStandardStream) return {};
  const std::string base = BaseName(output);
  Status named = MakeBackupName(output, base.empty() ? "." : base, suffix).status();
  // Only a name too long is looked up: a missing output has nothing to back up.
  return named.ok() || !Exists(output) ? Status() : named;
}

Status OutputFile::Open(const std::string& path, unsigned max_mode,
                        const std::string& backup_suffix) {
  if (path == kStandardStream) {
    name_ = "standard output";
    return OpenStandardOutput();
  }
  name_ = path;
  // As the system takes an empty name: none at all, not the current directory.
  if (path.empty()) return Status(path, std::make_error_code(std::errc::no_such_file_or_directory));
  if (std::optional<Status> opened = OpenOutsideDirectories()) return *opened;
  Status status = directory_.Open(DirectoryOf(path), path);
  if (!status.ok()) return status;
  base_ = BaseName(path);
  // As "dir/" names the directory itself.
  if (base_.empty()) base_.push_back('.');
  Found found;
  status = Look(&found);
  if (!status.ok()) return status;
  if (found.kind == Found::Kind::kDirectory) {
    return Status(path, std::make_error_code(std::errc::is_a_directory));
  }
  if (MadeByAnother(found)) {
    return Status(path, MakeError(PrecommaError::kOthersFileInSharedDirectory));
  }
  replaces_existing_ = found.kind != Found::Kind::kMissing;
  if (!backup_suffix.empty()) {
    StatusOr<BackupName> backup = MakeBackupName(path, base_, backup_suffix);
    // Said now, rather than once the whole output is written. A missing output has nothing
    // to back up, unless another run makes it meanwhile.
    if (backup.ok()) {
      backup_ = std::move(backup->name);
      backup_path_ = std::move(backup->path);
    } else if (replaces_existing_) {
      return backup.status();
    }
  }
  return OpenFound(found, max_mode);
}

Status OutputFile::Commit() {
  if (!replaces_) return CloseDirect();
  // From the moment the new file has a name, until all names are as they will stay.
  HeldSignals held;
  Status status = KeepMetadata();
  if (status.ok()) status = CloseNew();
  if (status.ok() && !backup_.empty()) {
    directory_.TakeTurn();
    status = AddBackupName();
  }
  // A backup that already was a hard link of the old file leaves the temporary name
  // standing, which Discard() removes.
  if (status.ok()) {
    if constexpr (kBackupFirst) {
      status = backup_temporary_.empty() ? TakeName() : TakeNameAfterBackup();
    } else {
      // The old file keeps its name until the new one takes it, so a failure here leaves it
      // and an earlier backup as they were.
      status = TakeName();
    }
  }
  if (status.ok()) temporary_.clear();
  if (!kBackupFirst && status.ok() && !backup_temporary_.empty()) {
    status = directory_.Rename(backup_temporary_, backup_, backup_path_);
    // Without its backup, the old file goes back in its place; should even that fail, its
    // temporary name is all that holds it, and stays.
    if (!status.ok() && !directory_.Rename(backup_temporary_, base_, name_).ok()) {
      backup_temporary_.clear();
    }
  }
  Discard();
  return status;
}

Status OutputFile::AddBackupName() {
  auto link = [this](const std::string& temporary) {
    // A failure here is the old file's: immutable, or with too many links.
    return directory_.Link(base_, temporary, name_);
  };
  for (int attempt = 0; attempt < 100; ++attempt) {
    Status added = directory_.WithTemporaryName(backup_, &backup_temporary_, link);
    if (added.error() != std::errc::no_such_file_or_directory) return added;
    // Another run may have put a file in place of the one named, which is then backed up
    // instead; with none there at all, there is nothing to back up.
    if (!directory_.Has(base_)) return {};
  }
  return Status(name_, std::make_error_code(std::errc::resource_unavailable_try_again));
}

void OutputFile::Discard() {
  // No signal may leave a temporary name that this would have removed.
  HeldSignals held;
  CloseHandles();
  directory_.EndTurn();
  for (std::string* name : {&temporary_, &backup_temporary_}) {
    if (!name->empty()) directory_.Remove(*name);
    name->clear();
  }
}

}  // namespace precomma
