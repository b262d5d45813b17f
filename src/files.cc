#include "files.h"

#include <chrono>
#include <functional>
#include <random>
#include <system_error>

#include "file_names.h"

namespace precomma {

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif
/// The longest name that file systems take, in bytes or UTF-16 units.
constexpr size_t kLongestName = 255;

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t separator = path.find_last_of(kSeparators);
  if (separator == std::string::npos) return ".";
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

std::string BaseName(const std::string& path) {
  const size_t separator = path.find_last_of(kSeparators);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

Status WithHiddenName(const std::string& dir, const std::string& path, std::string* name,
                      const std::function<Status(const std::string&)>& make) {
  Status made;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = HiddenName(dir, path);
    made = make(*name);
    if (made.error() != std::errc::file_exists) break;
  }
  if (!made.ok()) name->clear();
  return made;
}

std::string HiddenName(const std::string& dir, const std::string& path) {
  static std::minstd_rand random(
      ProcessId() ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix = ".";
  for (int i = 0; i < 6; ++i) suffix += kLetters[random() % kLetters.size()];
  const std::string base = BaseName(path).substr(0, kLongestName - 1 - suffix.size());
  return dir + "/." + base + suffix;
}

Status OutputFile::Commit() {
  if (!replaces_) return CloseDirect();
  // From the moment the new file has a name, until all names are as they will stay.
  HeldSignals held;
  Status status = KeepMetadata();
  if (status.ok()) status = CloseNew();
  if (status.ok() && replaces_existing_ && !backup_path_.empty()) status = AddBackupName();
  // The old file keeps its name until the new one takes it, so a failure here leaves it
  // and an earlier backup as they were.
  if (status.ok()) status = TakeName();
  if (status.ok()) temp_path_.clear();
  if (status.ok() && !backup_temp_path_.empty()) {
    status = RenameOver(backup_temp_path_, backup_path_);
    // Without its backup, the old file goes back in its place; should even that fail, its
    // hidden name is all that holds it, and stays.
    if (!status.ok() && !RenameOver(backup_temp_path_, name_).ok()) backup_temp_path_.clear();
  }
  // A backup that already was a second name of the old file leaves the hidden name standing.
  Discard();
  return status;
}

Status OutputFile::AddBackupName() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto add = [this](const std::string& name) { return AddName(name_, name, backup_path_); };
    Status added = WithHiddenName(dir_, backup_path_, &backup_temp_path_, add);
    if (added.error() != std::errc::no_such_file_or_directory) return added;
    // Another run may have put a file in place of the one named, which is then backed up
    // instead; with none there at all, there is nothing to back up.
    if (!Exists(name_)) return {};
  }
  return Status(backup_path_, std::make_error_code(std::errc::resource_unavailable_try_again));
}

void OutputFile::Discard() {
  CloseHandles();
  for (std::string* path : {&temp_path_, &backup_temp_path_}) {
    if (!path->empty()) RemoveName(*path);
    path->clear();
  }
}

}  // namespace precomma
