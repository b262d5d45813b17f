#ifndef PRECOMMA_FILES_H_
#define PRECOMMA_FILES_H_

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/status.h"
#include "common/unique_handle.h"
#include "system/platform.h"

namespace precomma {

/// Names standard input as an input and standard output as an output.
inline constexpr std::string_view kStandardStream = "-";

/// The suffix of backups, from the value of SIMPLE_BACKUP_SUFFIX: "~" where that is empty or
/// holds a separator, which would lead into another directory; refused where it ends in
/// what Windows drops from names, which would make the backup's name the file's own.
StatusOr<std::string> BackupSuffix(const std::string& simple_backup_suffix);
/// A backup's name in its file's directory, and its path as messages show it.
struct BackupName {
  std::string name;
  std::string path;
};
/// The backup, with `suffix`, of the file that `path` names and that its directory lists as
/// `base`; fails where that is a longer name than file systems take.
StatusOr<BackupName> MakeBackupName(const std::string& path, const std::string& base,
                                    const std::string& suffix);
/// Fails where `output` exists and its backup, named with `suffix`, would be a longer name
/// than file systems take: a look to say so before any input is read, which opening the
/// output does again.
Status CheckBackupName(const std::string& output, const std::string& suffix);

/// A file, or standard input, read from start to end.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { Close(); }

  /// Opens `path` for reading; "-" is standard input.
  [[nodiscard]] Status Open(const std::string& path);
  /// Reads at most `size` bytes into `buffer`; returns how many, 0 at the end of the input.
  StatusOr<size_t> Read(char* buffer, size_t size);
  /// Closes the file; standard input stays open.
  void Close();
  /// The file as messages name it.
  const std::string& name() const { return name_; }
  /// The widest permission bits that a new file made from this input may have: a regular
  /// file's own, so that a copy is never open to more people than the original. On Windows,
  /// 0600 for a file that only its owner may read, else 0666.
  unsigned max_output_mode() const { return max_output_mode_; }

 private:
  friend class OutputFile;

  std::string name_;
  UniqueDescriptor fd_;
  unsigned max_output_mode_ = 0666;
};

/// The output. A regular file, a symbolic link or a missing file is replaced whole by Commit(),
/// and left as it was if Commit() is never reached or fails. A device or a pipe, a link to
/// one, a name for one of the process's own open descriptors (as /dev/stdout is) and standard
/// output are written directly. Every name is resolved in the output's directory as Open()
/// found it, wherever that directory is moved meanwhile.
class OutputFile {
 public:
  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// Discards the new file unless it was committed.
  ~OutputFile();

  /// Prepares to write `path`; "-" is standard output. Nothing is visible at `path` yet. A new
  /// file gets at most the permission bits `max_mode`, narrowed by the umask; on Windows, a
  /// `max_mode` that gives others nothing makes it private to the caller. With a
  /// `backup_suffix`, the file replaced is kept under its name followed by that suffix.
  [[nodiscard]] Status Open(const std::string& path, unsigned max_mode = 0666,
                            const std::string& backup_suffix = "");
  /// Whether the output is written directly into the input's own regular file, which it would
  /// then read again.
  bool WritesInto(const InputFile& input) const;
  /// Writes all of `bytes`; may be called from another thread than the others.
  [[nodiscard]] Status Write(std::string_view bytes);
  /// Writes all of `pieces`, in order, as Write() does.
  [[nodiscard]] Status Write(std::span<const std::string_view> pieces);
  /// Puts the new file in place of the old; with a backup suffix, the old file becomes the
  /// backup.
  [[nodiscard]] Status Commit();

 private:
  /// The system's handles, and what it knows of the file replaced.
  struct SystemState;

  /// What had the output's name when it was opened, as the descriptor opened on that name
  /// showed it.
  struct Found {
    enum class Kind { kMissing, kRegular, kLink, kSpecial, kDirectory };
    Kind kind = Kind::kMissing;
    /// Whether the directory is shared: sticky, and writable by a group or by all, as /tmp.
    bool shared_directory = false;
    /// Whether the name belongs to the caller or to the directory's owner.
    bool owned_by_caller_or_directory_owner = true;
    /// Of a regular file, the number of its hard links.
    unsigned long links = 1;
  };
  /// Whether another user could have made what has the output's name, to read what INPUT
  /// holds or to have it written where they choose.
  static bool MadeByAnother(const Found& found);

  // Each system's own steps.
  /// Writes to standard output.
  Status OpenStandardOutput();
  /// Where the output names what no directory holds, one of the process's own open
  /// descriptors (/dev/stdout) or a device of Windows' own namespace (\\.\NUL), opens it and
  /// returns how that went; else nothing.
  std::optional<Status> OpenOutsideDirectories();
  /// Opens what has the output's name in the directory, without following a link, and says
  /// what it is.
  Status Look(Found* found);
  /// Opens the new file, or what `found` leads to where that is written directly.
  Status OpenFound(const Found& found, unsigned max_mode);
  /// Gives the new file the replaced file's owner, group, permissions and attributes, as far
  /// as the caller may.
  Status KeepMetadata();
  /// Gives the new file its temporary name where it has none yet, and closes it.
  Status CloseNew();
  /// Gives the closed new file the output's name, in place of whatever had it.
  Status TakeName();
  /// Gives the new file the output's name and, where it has a temporary name, the old file's
  /// hard link the backup's: in the order that leaves the old file a name whenever the
  /// process ends, and both as they were after a failure.
  Status TakeNames();
  /// Closes a file that is written directly.
  Status CloseDirect();
  /// Closes whatever is still open.
  void CloseHandles();

  /// Gives the old file a hard link under a temporary name, which becomes the backup.
  Status AddBackupName();
  /// Closes everything and removes the temporary names still standing.
  void Discard();

  /// The output as messages name it.
  std::string name_;
  /// The output's own name in `directory_`.
  std::string base_;
  Directory directory_;
  /// The new file's temporary name, once it has one.
  std::string temporary_;
  /// The backup's name in `directory_`, and as messages name it; empty for none.
  BackupName backup_;
  /// The old file's hard link until it becomes the backup.
  std::string backup_temporary_;
  /// Whether the output is replaced, rather than written directly.
  bool replaces_ = false;
  /// Whether a file or link had the output's name, which a backup would keep.
  bool replaces_existing_ = false;
  std::unique_ptr<SystemState> system_;
};

}  // namespace precomma

#endif  // PRECOMMA_FILES_H_
