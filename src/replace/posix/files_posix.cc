#include <fcntl.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "replace/files.h"
#include "replace/path.h"
#include "replace/posix/acl_posix.h"
#include "replace/posix/descriptor_names_posix.h"
#include "replace/posix/directory_posix.h"
#include "replace/posix/signals_posix.h"

#if defined(O_TMPFILE) && !defined(PRECOMMA_NO_TMPFILE)
#define PRECOMMA_ANONYMOUS_FILES 1
#endif

namespace precomma {

namespace {

/// Opens the device or pipe that `name` in `directory` leads to for writing, without waiting
/// on a device; a pipe that has no reader yet is waited for. Failures are reported on `shown`.
StatusOr<UniqueDescriptor> OpenToWriteThrough(int directory, const std::string& name,
                                              const std::string& shown) {
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  UniqueDescriptor fd(openat(directory, name.c_str(), kFlags | O_NONBLOCK));
  if (!fd.valid() && errno == ENXIO) fd.reset(openat(directory, name.c_str(), kFlags));
  if (!fd.valid()) return Status::FromErrno(shown);
  // Written in blocking mode, as any output is.
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return Status::FromErrno(shown);
  }
  return fd;
}

/// Whether the symbolic link `name` in `directory`, which could not be opened for writing, is
/// replaced: it leads to a regular file or nowhere, rather than to a device that refused.
bool LinkIsReplaced(int directory, const std::string& name) {
  struct stat st;
  if (fstatat(directory, name.c_str(), &st, 0) != 0) return errno == ENOENT || errno == ELOOP;
  return S_ISREG(st.st_mode);
}

}  // namespace

bool DescriptorTraits::Close(int fd) { return close(fd) == 0; }

Status InputFile::Open(const std::string& path) {
  if (path == kStandardStream) {
    name_ = "standard input";
    fd_.reset(STDIN_FILENO);
  } else {
    name_ = path;
    fd_.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_.valid()) return Status::FromErrno(path);
  }
  struct stat st;
  if (fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode)) max_output_mode_ = st.st_mode & 0666;
  return {};
}

StatusOr<size_t> InputFile::Read(char* buffer, size_t size) {
  ssize_t got;
  do {
    got = read(fd_.get(), buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Status::FromErrno(name_);
  return static_cast<size_t>(got);
}

void InputFile::Close() {
  // Standard input stays open, as the caller's.
  if (fd_.get() == STDIN_FILENO) (void)fd_.release();
  fd_.reset();
}

struct OutputFile::SystemState {
  UniqueDescriptor fd;
  /// Whether `fd` is this file's own, to be closed: not so for standard output.
  bool owns_fd = true;
  /// Whether a regular file is replaced, whose owner, group and mode the new one takes.
  bool keeps_metadata = false;
  /// What had the output's name when it was looked at.
  struct stat old = {};
  /// The replaced regular file, open for reading its ACL and extended attributes, where it
  /// can be read.
  UniqueDescriptor old_fd;
};

OutputFile::OutputFile() : system_(std::make_unique<SystemState>()) {}

OutputFile::~OutputFile() { Discard(); }

namespace {

/// Whether the directory `dir` keeps every name made in it for good: append-only (or
/// immutable), so that a temporary name could be neither renamed nor removed.
bool KeepsNamesForGood(int dir) {
#ifdef __linux__
  // Asked of a descriptor of the same directory that can be read: `dir` is a path alone.
  const UniqueDescriptor readable(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  return readable.valid() && ioctl(readable.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#else
  (void)dir;
  return false;
#endif
}

/// Opens a new file in `directory` for the output `name`, without a name where the system
/// can, else with a temporary one, `*temporary`.
Status CreateTemporary(const Directory& directory, const std::string& name,
                       const std::string& shown, mode_t mode, UniqueDescriptor* fd,
                       std::string* temporary) {
  const int dir = directory.handle().fd.get();
  // The rename would fail, and the name made for it stay: nothing is made.
  if (KeepsNamesForGood(dir)) {
    return Status(shown, std::make_error_code(std::errc::operation_not_permitted));
  }
#ifdef PRECOMMA_ANONYMOUS_FILES
  // Without /proc, a file made with O_TMPFILE could never be given a name.
  if (access("/proc/self/fd", X_OK) == 0) {
    fd->reset(openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd->valid()) return {};
    // Some file systems cannot make anonymous files: those take a temporary name instead.
    if (errno != EOPNOTSUPP && errno != EISDIR) return Status::FromErrno(shown);
  }
#endif
  auto create = [&](const std::string& temporary_name) {
    // It lives while the output is written: no signal may come between its making and the
    // note to remove it.
    HeldSignals held;
    if (!held.status().ok()) return held.status();
    fd->reset(openat(dir, temporary_name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
    if (!fd->valid()) return Status::FromErrno(shown);
    RemoveOnSignal(dir, temporary_name);
    return Status();
  };
  return WithTemporaryName(name, temporary, create);
}

}  // namespace

Status OutputFile::OpenStandardOutput() {
  system_->fd.reset(STDOUT_FILENO);
  system_->owns_fd = false;
  return {};
}

std::optional<Status> OutputFile::OpenOutsideDirectories() {
  const int named = DescriptorNamedBy(name_);
  if (named == kNoDescriptor) return std::nullopt;
  system_->fd.reset(fcntl(named, F_DUPFD_CLOEXEC, 3));
  return system_->fd.valid() ? Status() : Status::FromErrno(name_);
}

Status OutputFile::Look(Found* found) {
  const int dir = directory_.handle().fd.get();
  struct stat& st = system_->old;
  if (fstatat(dir, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Status() : Status::FromErrno(name_);
  }
  using Kind = Found::Kind;
  found->kind = S_ISDIR(st.st_mode)   ? Kind::kDirectory
                : S_ISREG(st.st_mode) ? Kind::kRegular
                : S_ISLNK(st.st_mode) ? Kind::kLink
                                      : Kind::kSpecial;
  found->links = st.st_nlink;
  struct stat directory;
  if (fstat(dir, &directory) != 0) return Status::FromErrno(name_);
  found->shared_directory =
      (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  found->owned_by_caller_or_directory_owner =
      st.st_uid == geteuid() || st.st_uid == directory.st_uid;
  return {};
}

Status OutputFile::OpenFound(const Found& found, unsigned max_mode) {
  SystemState& system = *system_;
  const int dir = directory_.handle().fd.get();
  const auto new_mode = static_cast<mode_t>(max_mode & 0666);
  replaces_ = true;
  if (found.kind == Found::Kind::kMissing) {
    return CreateTemporary(directory_, base_, name_, new_mode, &system.fd, &temporary_);
  }
  if (found.kind == Found::Kind::kRegular) {
    // For its ACL and extended attributes, where the caller may read it, and where it is
    // still the file looked at.
    system.old_fd.reset(
        openat(dir, base_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (system.old_fd.valid() &&
        (fstat(system.old_fd.get(), &opened) != 0 || opened.st_dev != system.old.st_dev ||
         opened.st_ino != system.old.st_ino)) {
      system.old_fd.reset();
    }
    system.keeps_metadata = true;
    // Only the caller may see the new file until it takes the old one's permissions.
    return CreateTemporary(directory_, base_, name_, S_IRUSR | S_IWUSR, &system.fd, &temporary_);
  }
  // A link or a special file. What it is, is taken from the descriptor opened, so that no
  // swap of names makes a regular file be written in place: such a name is replaced.
  StatusOr<UniqueDescriptor> through = OpenToWriteThrough(dir, base_, name_);
  if (through.ok()) {
    struct stat opened;
    if (fstat(through->get(), &opened) == 0 && !S_ISREG(opened.st_mode)) {
      replaces_ = replaces_existing_ = false;
      system.fd = std::move(*through);
      return {};
    }
  } else if (through.status().error() == std::errc::is_a_directory ||
             found.kind != Found::Kind::kLink || !LinkIsReplaced(dir, base_)) {
    return through.status();
  }
  return CreateTemporary(directory_, base_, name_, new_mode, &system.fd, &temporary_);
}

bool OutputFile::WritesInto(const InputFile& input) const {
  struct stat in;
  struct stat out;
  return !replaces_ && system_->fd.valid() && input.fd_.valid() &&
         fstat(input.fd_.get(), &in) == 0 && fstat(system_->fd.get(), &out) == 0 &&
         S_ISREG(out.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

Status OutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(system_->fd.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Status::FromErrno(name_);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

Status OutputFile::Write(std::span<const std::string_view> pieces) {
  // One call for many pieces; a write cut short goes on from where it stopped.
  constexpr size_t kMostVectors = 64;
  iovec vectors[kMostVectors];
  while (!pieces.empty()) {
    const size_t count = std::min(pieces.size(), kMostVectors);
    for (size_t i = 0; i < count; ++i) {
      vectors[i] = {const_cast<char*>(pieces[i].data()), pieces[i].size()};
    }
    const ssize_t written = writev(system_->fd.get(), vectors, static_cast<int>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Status::FromErrno(name_);
    auto left = static_cast<size_t>(written);
    while (!pieces.empty() && left >= pieces.front().size()) {
      left -= pieces.front().size();
      pieces = pieces.subspan(1);
    }
    if (left != 0) {
      Status rest = Write(pieces.front().substr(left));
      if (!rest.ok()) return rest;
      pieces = pieces.subspan(1);
    }
  }
  return {};
}

Status OutputFile::CloseDirect() {
  if (!system_->owns_fd) (void)system_->fd.release();
  return system_->fd.Close() ? Status() : Status::FromErrno(name_);
}

Status OutputFile::KeepMetadata() {
  const SystemState& system = *system_;
  if (!system.keeps_metadata) return {};
  const int fd = system.fd.get();
  // The owner as root, the group where the caller is a member. Set-user-ID and set-group-ID
  // would otherwise grant the caller's rights to whoever runs the file: they go.
  const struct stat& old = system.old;
  bool owner_kept = true;
  bool group_kept = true;
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    owner_kept = old.st_uid == geteuid();
    group_kept = fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  }
  mode_t mode = old.st_mode & 07777;
  if (!owner_kept || !group_kept) mode &= ~(S_ISUID | S_ISGID);
  if (fchmod(fd, mode) != 0) return Status::FromErrno(name_);
  if (system.old_fd.valid()) return CopyAclAndAttributes(system.old_fd.get(), fd, name_);
  return {};
}

Status OutputFile::CloseNew() {
  Status named;
#ifdef PRECOMMA_ANONYMOUS_FILES
  if (temporary_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(system_->fd.get());
    const int dir = directory_.handle().fd.get();
    auto link = [&](const std::string& name) {
      const int linked = linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
      return linked == 0 ? Status() : Status::FromErrno(name_);
    };
    named = WithTemporaryName(base_, &temporary_, link);
  }
#endif
  // Closed before it is given its final name: file systems report some write failures only
  // here.
  if (!system_->fd.Close() && named.ok()) return Status::FromErrno(name_);
  return named;
}

Status OutputFile::TakeName() { return directory_.Rename(temporary_, base_, name_); }

Status OutputFile::TakeNames() {
  // Signals are held: the old file keeps its name until the new one takes it, so that a
  // failure here leaves it and an earlier backup as they were; the backup takes its name
  // last.
  Status status = TakeName();
  if (!status.ok()) return status;
  temporary_.clear();
  if (backup_temporary_.empty()) return {};
  status = directory_.Rename(backup_temporary_, backup_.name, backup_.path);
  // Without its backup, the old file goes back in its place; should even that fail, its
  // temporary name is all that holds it, and stays.
  if (!status.ok() && !directory_.Rename(backup_temporary_, base_, name_).ok()) {
    backup_temporary_.clear();
  }
  return status;
}

void OutputFile::CloseHandles() {
  SystemState& system = *system_;
  if (!system.owns_fd) (void)system.fd.release();
  system.fd.reset();
  system.old_fd.reset();
}

}  // namespace precomma
