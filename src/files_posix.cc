#include <fcntl.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "acl_posix.h"
#include "descriptor_names_posix.h"
#include "directory.h"
#include "files.h"
#include "signals.h"

#if defined(O_TMPFILE) && !defined(PRECOMMA_NO_TMPFILE)
#define PRECOMMA_ANONYMOUS_FILES 1
#endif

namespace precomma {

namespace {

#ifdef O_PATH
// Opened to resolve names in, which needs no right to read it.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

/// The temporary name of a new file named from the start, which a signal that ends the
/// process removes first.
struct RemovedOnSignal {
  volatile sig_atomic_t armed = 0;
  int directory = -1;
  char name[kLongestName + 1] = {};
};
RemovedOnSignal removed_on_signal;

void RemoveTemporaryNamesOn(int signal) {
  const int saved_errno = errno;
  RemoveTemporaryNames();
  errno = saved_errno;
  // The action is the system's own again: the signal ends the process once this returns.
  (void)raise(signal);
}

/// Whether the default action of `signal` leaves the process to run on: it ignores the
/// signal, or stops or continues the process; or whether no handler can be given it.
bool LeavesTheProcess(int signal) {
  switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGSTOP:
    case SIGKILL:
      return true;
    default:
      return false;
  }
}

/// Has every signal that would end the process, and that the process does not ignore or
/// handle already, remove the temporary names first: every signal the system has (SIGIO,
/// SIGPWR and the real-time ones among them) but those whose default leaves it running.
void InstallRemoval() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  auto install = [](int signal) {
    struct sigaction action = {};
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_DFL ||
        (action.sa_flags & SA_SIGINFO) != 0) {
      return;
    }
    action.sa_handler = RemoveTemporaryNamesOn;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  };
  // The ones that the C library keeps for its own use refuse a handler.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!LeavesTheProcess(signal)) install(signal);
  }
}

/// Forgets the temporary name `name` in `directory`, which is renamed or removed.
void KeepOnSignal(int directory, const std::string& name) {
  RemovedOnSignal& entry = removed_on_signal;
  if (entry.armed != 0 && entry.directory == directory && name == entry.name) entry.armed = 0;
}

/// Opens the device or pipe that `name` in `directory` leads to for writing, without waiting
/// on a device; a pipe that has no reader yet is waited for.
int OpenToWriteThrough(int directory, const std::string& name) {
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  int fd = openat(directory, name.c_str(), kFlags | O_NONBLOCK);
  if (fd < 0 && errno == ENXIO) fd = openat(directory, name.c_str(), kFlags);
  // Written in blocking mode, as any output is.
  const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : 0;
  if (flags < 0 || (fd >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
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

struct Directory::Handle {
  int fd = -1;
  /// The directory opened again to be locked, which a descriptor only for resolving names
  /// cannot be, while this run has its turn.
  int turn = -1;
};

Directory::Directory() : handle_(std::make_unique<Handle>()) {}

Directory::~Directory() {
  EndTurn();
  if (handle_->fd >= 0) close(handle_->fd);
}

Status Directory::Open(const std::string& path, const std::string& shown) {
  handle_->fd = open(path.c_str(), kDirectoryFlags);
  return handle_->fd >= 0 ? Status() : Status::FromErrno(shown);
}

Status Directory::Link(const std::string& name, const std::string& link,
                       const std::string& shown) const {
  // Flags 0: a symbolic link is not followed, and gets a hard link itself.
  if (linkat(handle_->fd, name.c_str(), handle_->fd, link.c_str(), 0) != 0) {
    return Status::FromErrno(shown);
  }
  return {};
}

Status Directory::Rename(const std::string& from, const std::string& to,
                         const std::string& shown) const {
  if (renameat(handle_->fd, from.c_str(), handle_->fd, to.c_str()) != 0) {
    return Status::FromErrno(shown);
  }
  KeepOnSignal(handle_->fd, from);
  return {};
}

void Directory::Remove(const std::string& name) const {
  unlinkat(handle_->fd, name.c_str(), 0);
  KeepOnSignal(handle_->fd, name);
}

bool Directory::Has(const std::string& name) const {
  struct stat st;
  return fstatat(handle_->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void Directory::TakeTurn() {
  int& turn = handle_->turn;
  if (turn >= 0) return;
  turn = openat(handle_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto until = std::chrono::steady_clock::now() + kLongestTurn;
  // Polled rather than waited for, so that a lock that another program keeps costs only
  // the order of the runs; and where the directory cannot be locked, as on some network
  // file systems, the runs go in any order.
  while (turn >= 0 && flock(turn, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > until) {
      EndTurn();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Directory::EndTurn() {
  // Closing the descriptor releases the lock.
  if (handle_->turn >= 0) close(handle_->turn);
  handle_->turn = -1;
}

void Directory::RemoveOnSignal(const std::string& name) const {
  if (name.size() > kLongestName) return;
  InstallRemoval();
  RemovedOnSignal& entry = removed_on_signal;
  entry.directory = handle_->fd;
  std::memcpy(entry.name, name.c_str(), name.size() + 1);
  entry.armed = 1;
}

void RemoveTemporaryNames() {
  const RemovedOnSignal& entry = removed_on_signal;
  if (entry.armed != 0) unlinkat(entry.directory, entry.name, 0);
}

struct HeldSignals::Saved {
  sigset_t previous;
};

HeldSignals::HeldSignals() : saved_(std::make_unique<Saved>()) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved_->previous);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &saved_->previous, nullptr); }

bool InterruptedWhileHeld() { return false; }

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

StatusOr<size_t> InputFile::Read(char* buffer, size_t size) {
  ssize_t got;
  do {
    got = read(fd_, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Status::FromErrno(name_);
  return static_cast<size_t>(got);
}

void InputFile::Close() {
  if (fd_ > STDIN_FILENO) close(fd_);
  fd_ = -1;
}

struct OutputFile::SystemState {
  int fd = -1;
  /// Whether `fd` is this file's own, to be closed: not so for standard output.
  bool owns_fd = true;
  /// Whether a regular file is replaced, whose owner, group and mode the new one takes.
  bool keeps_metadata = false;
  /// What had the output's name when it was looked at.
  struct stat old = {};
  /// The replaced regular file, open for reading its ACL and extended attributes; -1 where
  /// it cannot be read.
  int old_fd = -1;
};

OutputFile::OutputFile() : system_(std::make_unique<SystemState>()) {}

OutputFile::~OutputFile() { Discard(); }

namespace {

/// Opens a new file in `directory` for the output `name`, without a name where the system
/// can, else with a temporary one, `*temporary`.
/// Whether the directory `dir` keeps every name made in it for good: append-only (or
/// immutable), so that a temporary name could be neither renamed nor removed.
bool KeepsNamesForGood(int dir) {
#ifdef __linux__
  // Asked of a descriptor of the same directory that can be read: `dir` is a path alone.
  const int readable = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return false;
  int flags = 0;
  const bool kept = ioctl(readable, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  close(readable);
  return kept;
#else
  (void)dir;
  return false;
#endif
}

Status CreateTemporary(const Directory& directory, const std::string& name,
                       const std::string& shown, mode_t mode, int* fd, std::string* temporary) {
  const int dir = directory.handle().fd;
  // The rename would fail, and the name made for it stay: nothing is made.
  if (KeepsNamesForGood(dir)) {
    return Status(shown, std::make_error_code(std::errc::operation_not_permitted));
  }
#ifdef PRECOMMA_ANONYMOUS_FILES
  // Without /proc, a file made with O_TMPFILE could never be given a name.
  if (access("/proc/self/fd", X_OK) == 0) {
    *fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (*fd >= 0) return {};
    // Some file systems cannot make anonymous files: those take a temporary name instead.
    if (errno != EOPNOTSUPP && errno != EISDIR) return Status::FromErrno(shown);
  }
#endif
  auto create = [&](const std::string& temporary_name) {
    // It lives while the output is written: no signal may come between its making and the
    // note to remove it.
    HeldSignals held;
    *fd = openat(dir, temporary_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                 mode);
    if (*fd < 0) return Status::FromErrno(shown);
    directory.RemoveOnSignal(temporary_name);
    return Status();
  };
  return directory.WithTemporaryName(name, temporary, create);
}

}  // namespace

Status OutputFile::OpenStandardOutput() {
  system_->fd = STDOUT_FILENO;
  system_->owns_fd = false;
  return {};
}

std::optional<Status> OutputFile::OpenOutsideDirectories() {
  const int named = DescriptorNamedBy(name_);
  if (named == kNoDescriptor) return std::nullopt;
  system_->fd = fcntl(named, F_DUPFD_CLOEXEC, 3);
  return system_->fd >= 0 ? Status() : Status::FromErrno(name_);
}

Status OutputFile::Look(Found* found) {
  const int dir = directory_.handle().fd;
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
  const int dir = directory_.handle().fd;
  const auto new_mode = static_cast<mode_t>(max_mode & 0666);
  replaces_ = true;
  if (found.kind == Found::Kind::kMissing) {
    return CreateTemporary(directory_, base_, name_, new_mode, &system.fd, &temporary_);
  }
  if (found.kind == Found::Kind::kRegular) {
    // For its ACL and extended attributes, where the caller may read it, and where it is
    // still the file looked at.
    system.old_fd =
        openat(dir, base_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened;
    if (system.old_fd >= 0 &&
        (fstat(system.old_fd, &opened) != 0 || opened.st_dev != system.old.st_dev ||
         opened.st_ino != system.old.st_ino)) {
      close(std::exchange(system.old_fd, -1));
    }
    system.keeps_metadata = true;
    // Only the caller may see the new file until it takes the old one's permissions.
    return CreateTemporary(directory_, base_, name_, S_IRUSR | S_IWUSR, &system.fd, &temporary_);
  }
  // A link or a special file. What it is, is taken from the descriptor opened, so that no
  // swap of names makes a regular file be written in place: such a name is replaced.
  const int fd = OpenToWriteThrough(dir, base_);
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
    return Status(name_, std::make_error_code(std::errc::is_a_directory));
  } else if (found.kind != Found::Kind::kLink || !LinkIsReplaced(dir, base_)) {
    return Status(name_, std::error_code(error, std::generic_category()));
  }
  return CreateTemporary(directory_, base_, name_, new_mode, &system.fd, &temporary_);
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

Status OutputFile::Write(std::span<const std::string_view> pieces) {
  // One call for many pieces; a write cut short goes on from where it stopped.
  constexpr size_t kMostVectors = 64;
  iovec vectors[kMostVectors];
  while (!pieces.empty()) {
    const size_t count = std::min(pieces.size(), kMostVectors);
    for (size_t i = 0; i < count; ++i) {
      vectors[i] = {const_cast<char*>(pieces[i].data()), pieces[i].size()};
    }
    const ssize_t written = writev(system_->fd, vectors, static_cast<int>(count));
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
  const int fd = std::exchange(system_->fd, -1);
  if (!system_->owns_fd || close(fd) == 0) return {};
  return Status::FromErrno(name_);
}

Status OutputFile::KeepMetadata() {
  const SystemState& system = *system_;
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
  if (system.old_fd >= 0) return CopyAclAndAttributes(system.old_fd, system.fd, name_);
  return {};
}

Status OutputFile::CloseNew() {
  Status named;
#ifdef PRECOMMA_ANONYMOUS_FILES
  if (temporary_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(system_->fd);
    const int dir = directory_.handle().fd;
    auto link = [&](const std::string& name) {
      const int linked = linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
      return linked == 0 ? Status() : Status::FromErrno(name_);
    };
    named = directory_.WithTemporaryName(base_, &temporary_, link);
  }
#endif
  // Closed before it is given its final name: file systems report some write failures only
  // here.
  const int fd = std::exchange(system_->fd, -1);
  if (close(fd) != 0 && named.ok()) return Status::FromErrno(name_);
  return named;
}

Status OutputFile::TakeName() { return directory_.Rename(temporary_, base_, name_); }

void OutputFile::CloseHandles() {
  SystemState& system = *system_;
  if (system.fd >= 0 && system.owns_fd) close(system.fd);
  system.fd = -1;
  if (system.old_fd >= 0) close(system.old_fd);
  system.old_fd = -1;
}

}  // namespace precomma
