#include "replace/files.h"

#include <system_error>

#include "common/messages.h"
#include "replace/path.h"
#include "system/platform.h"

namespace precomma {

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
    return Status::Refusal("", Format(_("backup suffix '%s' ends in a dot or a space, which "
                                        "Windows drops from names; set SIMPLE_BACKUP_SUFFIX to "
                                        "another"),
                                      simple_backup_suffix));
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
      backup_ = std::move(*backup);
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
  Status status = held.status();
  if (status.ok()) status = KeepMetadata();
  if (status.ok()) status = CloseNew();
  if (status.ok() && !backup_.name.empty()) status = directory_.TakeTurn(name_);
  if (status.ok() && !backup_.name.empty()) status = AddBackupName();
  // A backup that already was a hard link of the old file leaves the temporary name
  // standing, which Discard() removes.
  if (status.ok()) status = TakeNames();
  Discard();
  return status;
}

Status OutputFile::AddBackupName() {
  auto link = [this](const std::string& temporary) {
    // A failure here is the old file's: immutable, or with too many links.
    return directory_.Link(base_, temporary, name_);
  };
  for (int attempt = 0; attempt < 100; ++attempt) {
    Status added = WithTemporaryName(backup_.name, &backup_temporary_, link);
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
