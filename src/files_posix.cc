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
#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "files.h"

#if defined(O_TMPFILE) && !defined(PRECOMMA_NO_TMPFILE)
#define PRECOMMA_ANONYMOUS_FILES 1
#endif

namespace precomma {

namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// A new name in `dir` that hides the new output `path` until it is complete; it is short
/// enough for any name that the file system takes.
std::string HiddenName(const std::string& dir, const std::string& path) {
  static std::minstd_rand random(
      static_cast<unsigned>(getpid()) ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix = ".";
  for (int i = 0; i < 6; ++i) suffix += kLetters[random() % kLetters.size()];
  return dir + "/." + BaseName(path).substr(0, NAME_MAX - 1 - suffix.size()) + suffix;
}

/// Calls `make` with hidden names until one is free, as another run may hold one; returns
/// whether `make` succeeded, with `*name` the name it took.
template <typename Make>
bool WithHiddenName(const std::string& dir, const std::string& path, std::string* name, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = HiddenName(dir, path);
    if (make(*name)) return true;
    if (errno != EEXIST) break;
  }
  name->clear();
  return false;
}

/// Holds back the signals that end a process while it lives, and delivers them after.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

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
  if (acl == nullptr && errno != ENOTSUP) return Status::LastError(name);
  if (acl != nullptr) {
    const int set = acl_set_fd(to, acl);
    acl_free(acl);
    if (set != 0 && errno != ENOTSUP) return Status::LastError(name);
  }
  AttributeErrors errors;
  attr_copy_fd(name.c_str(), from, name.c_str(), to, Carried, &errors);
  if (errors.first != 0)
    return Status(name, std::error_code(errors.first, std::generic_category()));
  return {};
}
#endif

}  // namespace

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
    if (fd_ < 0) return Status::LastError(path);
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
  if (got < 0) return Status::LastError(name_);
  *count = static_cast<size_t>(got);
  return {};
}

void InputFile::Close() {
  if (fd_ > STDIN_FILENO) close(fd_);
  fd_ = -1;
}

Status OutputFile::Open(const std::string& path, unsigned max_mode) {
  if (path == kStandardStream) {
    name_ = "standard output";
    fd_ = STDOUT_FILENO;
    return {};
  }
  name_ = path;
  struct stat st;
  bool found = lstat(path.c_str(), &st) == 0;
  if (!found && errno != ENOENT) return Status::LastError(path);
  const bool link = found && S_ISLNK(st.st_mode);
  // A link is written through to a device or pipe; one that leads nowhere is replaced.
  if (link) found = stat(path.c_str(), &st) == 0;
  if (found && S_ISDIR(st.st_mode)) {
    return Status(path, std::make_error_code(std::errc::is_a_directory));
  }
  if (found && !S_ISREG(st.st_mode)) {
    fd_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    return fd_ < 0 ? Status::LastError(path) : Status();
  }
  replaces_ = true;
  dir_ = DirectoryOf(path);
  if (!found || link) return CreateTemporary(static_cast<mode_t>(max_mode & 0666));
  replaces_file_ = true;
  old_ = st;
  // For its ACL and extended attributes; one the caller cannot read keeps the rest.
  old_fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened;
  if (old_fd_ >= 0 && fstat(old_fd_, &opened) == 0 && opened.st_dev == st.st_dev &&
      opened.st_ino == st.st_ino) {
    old_ = opened;
  } else if (old_fd_ >= 0) {
    close(old_fd_);
    old_fd_ = -1;
  }
  // Only the caller may see the new file until it takes the old one's permissions.
  return CreateTemporary(S_IRUSR | S_IWUSR);
}

Status OutputFile::CreateTemporary(mode_t mode) {
#ifdef PRECOMMA_ANONYMOUS_FILES
  // Without /proc, a file made with O_TMPFILE could never be given a name.
  if (access("/proc/self/fd", X_OK) == 0) {
    fd_ = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) return {};
    // Some file systems cannot make anonymous files: those take a hidden name instead.
    if (errno != EOPNOTSUPP && errno != EISDIR) return Status::LastError(name_);
  }
#endif
  auto create = [this, mode](const std::string& name) {
    fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    return fd_ >= 0;
  };
  if (!WithHiddenName(dir_, name_, &temp_path_, create)) return Status::LastError(name_);
  return {};
}

bool OutputFile::WritesInto(const InputFile& input) const {
  struct stat in;
  struct stat out;
  return !replaces_ && fd_ >= 0 && input.fd_ >= 0 && fstat(input.fd_, &in) == 0 &&
         fstat(fd_, &out) == 0 && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

Status OutputFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Status::LastError(name_);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

Status OutputFile::Install() {
  if (!replaces_) {
    int fd = fd_;
    fd_ = -1;
    if (fd == STDOUT_FILENO || close(fd) == 0) return {};
    return Status::LastError(name_);
  }
  Status kept = KeepAttributes();
  return kept.ok() ? Rename() : kept;
}

Status OutputFile::KeepAttributes() {
  if (!replaces_file_) return {};
  // The owner as root, the group where the caller is a member. Set-user-ID and set-group-ID
  // would otherwise grant the caller's rights to whoever runs the file: they go.
  bool owner_kept = true;
  bool group_kept = true;
  if (fchown(fd_, old_.st_uid, old_.st_gid) != 0) {
    owner_kept = old_.st_uid == geteuid();
    group_kept = fchown(fd_, static_cast<uid_t>(-1), old_.st_gid) == 0;
  }
  mode_t mode = old_.st_mode & 07777;
  if (!owner_kept || !group_kept) mode &= ~(S_ISUID | S_ISGID);
  if (fchmod(fd_, mode) != 0) return Status::LastError(name_);
#ifdef __linux__
  if (old_fd_ >= 0) return CopyAclAndAttributes(old_fd_, fd_, name_);
#endif
  return {};
}

Status OutputFile::Rename() {
  // A signal now would leave the new file under its hidden name: it waits until the end.
  HeldSignals held;
  Status result;
#ifdef PRECOMMA_ANONYMOUS_FILES
  if (temp_path_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    auto link = [&self](const std::string& name) {
      return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (!WithHiddenName(dir_, name_, &temp_path_, link)) result = Status::LastError(name_);
  }
#endif
  // Closed before it is given the name: file systems report some write failures only here.
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 && result.ok()) result = Status::LastError(name_);
  // The backup first: should the rename fail, the old file is still in its place.
  if (result.ok() && replaces_file_ && !backup_path_.empty()) result = BackUp();
  if (result.ok() && rename(temp_path_.c_str(), name_.c_str()) != 0) {
    result = Status::LastError(name_);
  }
  if (result.ok()) temp_path_.clear();
  Discard();
  return result;
}

Status OutputFile::BackUp() {
  auto link_old = [this](const std::string& name) {
    return link(name_.c_str(), name.c_str()) == 0;
  };
  if (!WithHiddenName(dir_, backup_path_, &backup_temp_path_, link_old) ||
      rename(backup_temp_path_.c_str(), backup_path_.c_str()) != 0) {
    return Status::LastError(backup_path_);
  }
  backup_temp_path_.clear();
  return {};
}

void OutputFile::Discard() {
  if (fd_ > STDOUT_FILENO) close(fd_);
  fd_ = -1;
  if (old_fd_ >= 0) close(old_fd_);
  old_fd_ = -1;
  for (std::string* path : {&temp_path_, &backup_temp_path_}) {
    if (!path->empty()) unlink(path->c_str());
    path->clear();
  }
}

}  // namespace precomma
