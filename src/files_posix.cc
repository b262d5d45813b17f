#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "file_names.h"
#include "files.h"

#if defined(O_TMPFILE) && !defined(PRECOMMA_NO_TMPFILE)
#define PRECOMMA_ANONYMOUS_FILES 1
#endif

namespace precomma {

namespace {

#ifdef __linux__
/// Collects the first failure to copy an extended attribute that the caller may set.
struct AttributeErrors : error_context {
  AttributeErrors() : error_context{Record, nullptr, nullptr} {}
  // The callback's type is libattr's.
  // NOLINTNEXTLINE(cert-dcl50-cpp)
  static void Record(error_context* context, const char* /*format*/, ...) {
    auto* errors = static_cast<AttributeErrors*>(context);
    if (errors->first == 0 && errno != EPERM && errno != ENOTSUP) errors->first = errno;
  }
  int first = 0;
};

/// Which extended attributes a new file takes over: not the ACL, which is copied as such,
/// nor file capabilities, which the system itself drops from a file that is written.
int Carried(const char* name, error_context* context) {
  if (std::strcmp(name, "security.capability") == 0) return 0;
  return attr_copy_check_permissions(name, context);
}

/// Copies the ACL and the other extended attributes of the file `from` to `to`, named `name`.
Status CopyAclAndAttributes(int from, int to, const std::string& name) {
  acl_t acl = acl_get_fd(from);
  if (acl == nullptr && errno != ENOTSUP) return Status::FromErrno(name);
  if (acl != nullptr) {
    const int set = acl_set_fd(to, acl);
    acl_free(acl);
    if (set != 0 && errno != ENOTSUP) return Status::FromErrno(name);
  }
  AttributeErrors errors;
  attr_copy_fd(name.c_str(), from, name.c_str(), to, Carried, &errors);
  if (errors.first != 0)
    return Status(name, std::error_code(errors.first, std::generic_category()));
  return {};
}
#endif

/// The number N of this process's open descriptor that `path` names as /dev/fd/N or
/// /proc/self/fd/N, or through links to such a name, as /dev/stdout does; -1 where it names
/// none. Such a name reopens the file, where the descriptor is what the caller handed over.
int DescriptorNamedBy(std::string path) {
#ifdef __linux__
  const std::string own = "/proc/" + std::to_string(getpid());
  for (int link = 0; link < 40; ++link) {
    const std::string dir = DirectoryOf(path);
    if (char* real = realpath(dir.c_str(), nullptr)) {
      const std::string real_dir = real;
      std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
      const bool descriptors = real_dir == own + "/fd" ||
                               (real_dir.starts_with(own + "/task/") && real_dir.ends_with("/fd"));
      const std::string base = BaseName(path);
      if (descriptors && !base.empty() && base.size() < 10 &&
          base.find_first_not_of("0123456789") == std::string::npos) {
        const auto fd = static_cast<int>(std::strtol(base.c_str(), nullptr, 10));
        return fcntl(fd, F_GETFD) >= 0 ? fd : -1;
      }
    }
    char target[PATH_MAX];
    const ssize_t size = readlink(path.c_str(), target, sizeof target);
    if (size <= 0 || static_cast<size_t>(size) == sizeof target) return -1;
    const std::string next(target, static_cast<size_t>(size));
    if (next.starts_with('/')) {
      path = next;
    } else {
      path = dir;
      path.append("/").append(next);
    }
  }
#else
  (void)path;
#endif
  return -1;
}

/// Opens the device or pipe that `path` leads to for writing, without waiting on a device;
/// a pipe that has no reader yet is waited for.
int OpenToWriteThrough(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO) fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

/// Whether the symbolic link `path`, which could not be opened for writing, is replaced: it
/// leads to a regular file or nowhere, rather than to a device that refused.
bool LinkIsReplaced(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ELOOP;
  return S_ISREG(st.st_mode);
}

/// Whether `file` lies in a shared directory `dir` (sticky, and writable by a group or by all,
/// as /tmp is) and belongs to neither the caller nor the directory's owner: someone else could
/// have put it there to read what a replaced file would hold.
bool PlantedInSharedDirectory(const struct stat& file, const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return false;
  const bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return shared && file.st_uid != geteuid() && file.st_uid != st.st_uid;
}

}  // namespace

struct HeldSignals::Saved {
  sigset_t previous;
};

HeldSignals::HeldSignals() : saved_(std::make_unique<Saved>()) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved_->previous);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &saved_->previous, nullptr); }

unsigned ProcessId() { return static_cast<unsigned>(getpid()); }

Status AddName(const std::string& path, const std::string& second, const std::string& shown) {
  // Flags 0: a symbolic link is not followed, and gets the second name itself.
  if (linkat(AT_FDCWD, path.c_str(), AT_FDCWD, second.c_str(), 0) != 0) {
    return Status::FromErrno(shown);
  }
  return {};
}

Status RenameOver(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? Status() : Status::FromErrno(to);
}

void RemoveName(const std::string& path) { unlink(path.c_str()); }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

Status InputFile::Open(const std::string& path) {
  if (path == kStandardStream) {
    name_ = "standard input";
    fd_ = STDIN_FILENO;
  } else {
    name_ = path;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Status::FromErrno(path);
  }
  struct stat st;
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) max_output_mode_ = st.st_mode & 0666;
  return {};
}

Status InputFile::Read(char* buffer, size_t size, size_t* count) {
  ssize_t got;
  do {
    got = read(fd_, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Status::FromErrno(name_);
  *count = static_cast<size_t>(got);
  return {};
}

void InputFile::Close() {
  if (fd_ > STDIN_FILENO) close(fd_);
  fd_ = -1;
}

struct OutputFile::System {
  int fd = -1;
  /// Whether `fd` is this file's own, to be closed: not so for standard output.
  bool owns_fd = true;
  /// Whether a regular file is replaced, whose owner, group and mode the new one takes.
  bool keeps_metadata = false;
  struct stat old = {};
  /// The replaced regular file, open for reading its ACL and extended attributes; -1 where
  /// it cannot be read.
  int old_fd = -1;
};

OutputFile::OutputFile() : system_(std::make_unique<System>()) {}

OutputFile::~OutputFile() { Discard(); }

namespace {

/// Opens a new file in `dir` for the output `name`, without a name where the system can, else
/// with a hidden one, `*temp_path`.
Status CreateTemporary(const std::string& dir, const std::string& name, mode_t mode, int* fd,
                       std::string* temp_path) {
#ifdef PRECOMMA_ANONYMOUS_FILES
  // Without /proc, a file made with O_TMPFILE could never be given a name.
  if (access("/proc/self/fd", X_OK) == 0) {
    *fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (*fd >= 0) return {};
    // Some file systems cannot make anonymous files: those take a hidden name instead.
    if (errno != EOPNOTSUPP && errno != EISDIR) return Status::FromErrno(name);
  }
#endif
  auto create = [&](const std::string& hidden) {
    *fd = open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    return *fd >= 0 ? Status() : Status::FromErrno(name);
  };
  return WithHiddenName(dir, name, temp_path, create);
}

}  // namespace

Status OutputFile::Open(const std::string& path, unsigned max_mode) {
  System& system = *system_;
  if (path == kStandardStream) {
    name_ = "standard output";
    system.fd = STDOUT_FILENO;
    system.owns_fd = false;
    return {};
  }
  name_ = path;
  if (const int named = DescriptorNamedBy(path); named >= 0) {
    system.fd = fcntl(named, F_DUPFD_CLOEXEC, 3);
    return system.fd >= 0 ? Status() : Status::FromErrno(path);
  }
  dir_ = DirectoryOf(path);
  const auto new_mode = static_cast<mode_t>(max_mode & 0666);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return Status::FromErrno(path);
    replaces_ = true;
    return CreateTemporary(dir_, name_, new_mode, &system.fd, &temp_path_);
  }
  if (S_ISDIR(st.st_mode)) return Status(path, std::make_error_code(std::errc::is_a_directory));
  replaces_ = replaces_existing_ = true;
  if (!S_ISREG(st.st_mode)) {
    // A link or a special file. What it is, is taken from the descriptor opened, so that no
    // swap of names makes a regular file be written in place: such a name is replaced.
    const int fd = OpenToWriteThrough(path);
    struct stat opened;
    if (fd >= 0 && fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode)) {
      replaces_ = replaces_existing_ = false;
      system.fd = fd;
      return {};
    }
    const int error = errno;
    if (fd >= 0) {
      close(fd);
    } else if (error == EISDIR) {
      return Status(path, std::make_error_code(std::errc::is_a_directory));
    } else if (!S_ISLNK(st.st_mode) || !LinkIsReplaced(path)) {
      return Status(path, std::error_code(error, std::generic_category()));
    }
    return CreateTemporary(dir_, name_, new_mode, &system.fd, &temp_path_);
  }
  // For its ACL and extended attributes; one the caller cannot read keeps the rest.
  system.old = st;
  system.old_fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened;
  if (system.old_fd >= 0 && fstat(system.old_fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    system.old = opened;
  } else if (system.old_fd >= 0) {
    close(system.old_fd);
    system.old_fd = -1;
  }
  if (PlantedInSharedDirectory(system.old, dir_)) {
    return Status(path, MakeError(PrecommaError::kOthersFileInSharedDirectory));
  }
  system.keeps_metadata = true;
  // Only the caller may see the new file until it takes the old one's permissions.
  return CreateTemporary(dir_, name_, S_IRUSR | S_IWUSR, &system.fd, &temp_path_);
}

bool OutputFile::WritesInto(const InputFile& input) const {
  struct stat in;
  struct stat out;
  return !replaces_ && system_->fd >= 0 && input.fd_ >= 0 && fstat(input.fd_, &in) == 0 &&
         fstat(system_->fd, &out) == 0 && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

Status OutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(system_->fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Status::FromErrno(name_);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

Status OutputFile::CloseDirect() {
  const int fd = std::exchange(system_->fd, -1);
  if (!system_->owns_fd || close(fd) == 0) return {};
  return Status::FromErrno(name_);
}

Status OutputFile::KeepMetadata() {
  const System& system = *system_;
  if (!system.keeps_metadata) return {};
  // The owner as root, the group where the caller is a member. Set-user-ID and set-group-ID
  // would otherwise grant the caller's rights to whoever runs the file: they go.
  const struct stat& old = system.old;
  bool owner_kept = true;
  bool group_kept = true;
  if (fchown(system.fd, old.st_uid, old.st_gid) != 0) {
    owner_kept = old.st_uid == geteuid();
    group_kept = fchown(system.fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  }
  mode_t mode = old.st_mode & 07777;
  if (!owner_kept || !group_kept) mode &= ~(S_ISUID | S_ISGID);
  if (fchmod(system.fd, mode) != 0) return Status::FromErrno(name_);
#ifdef __linux__
  if (system.old_fd >= 0) return CopyAclAndAttributes(system.old_fd, system.fd, name_);
#endif
  return {};
}

Status OutputFile::CloseNew() {
  Status named;
#ifdef PRECOMMA_ANONYMOUS_FILES
  if (temp_path_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(system_->fd);
    auto link = [&](const std::string& name) {
      const int linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
      return linked == 0 ? Status() : Status::FromErrno(name_);
    };
    named = WithHiddenName(dir_, name_, &temp_path_, link);
  }
#endif
  // Closed before it is given its final name: file systems report some write failures only
  // here.
  const int fd = std::exchange(system_->fd, -1);
  if (close(fd) != 0 && named.ok()) return Status::FromErrno(name_);
  return named;
}

Status OutputFile::TakeName() { return RenameOver(temp_path_, name_); }

void OutputFile::CloseHandles() {
  System& system = *system_;
  if (system.fd >= 0 && system.owns_fd) close(system.fd);
  system.fd = -1;
  if (system.old_fd >= 0) close(system.old_fd);
  system.old_fd = -1;
}

}  // namespace precomma
