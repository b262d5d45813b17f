#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files.h"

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

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

/// Whether the kernel lets a file made with O_TMPFILE be given a name later.
bool CanNameAnonymousFiles() { return access("/proc/self/fd", X_OK) == 0; }

}  // namespace

Status InputFile::Open(const std::string& path) {
  if (path == kStandardStream) {
    name_ = "standard input";
    fd_ = STDIN_FILENO;
    return {};
  }
  name_ = path;
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ < 0 ? Status::LastError(path) : Status();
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

Status OutputFile::Open(const std::string& path) {
  if (path == kStandardStream) {
    name_ = "standard output";
    fd_ = STDOUT_FILENO;
    return {};
  }
  name_ = path;
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat old;
  if (lstat(path.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) return Status(path, std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
      fd_ = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      return fd_ < 0 ? Status::LastError(path) : Status();
    }
    target_existed_ = true;
    if (S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Status::LastError(path);
  }
  replaces_ = true;
  dir_ = DirectoryOf(path);
  bool anonymous = CanNameAnonymousFiles();
  if (anonymous) fd_ = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  // Some file systems cannot make anonymous files: fall back to a hidden name removed on failure.
  if (!anonymous || (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR))) {
    temp_path_ = dir_ + "/." + BaseName(path) + ".XXXXXX";
    fd_ = mkostemp(temp_path_.data(), O_CLOEXEC);
    if (fd_ < 0) temp_path_.clear();
  }
  if (fd_ < 0) return Status::LastError(path);
  // The new file takes the old one's permissions, which a umask must not narrow.
  if (fchmod(fd_, mode) != 0) return Status::LastError(path);
  return {};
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
  if (temp_path_.empty()) {
    // Made with O_TMPFILE: where no file stands in the way, its name is given in one step.
    if (!target_existed_ && Link(name_)) {
      Discard();
      return {};
    }
    Status named = NameTemporarily();
    if (!named.ok()) return named;
  }
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 || rename(temp_path_.c_str(), name_.c_str()) != 0) {
    return Status::LastError(name_);
  }
  temp_path_.clear();
  return {};
}

bool OutputFile::Link(const std::string& path) const {
  std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

Status OutputFile::NameTemporarily() {
  std::string prefix = dir_ + "/." + BaseName(name_) + "." + std::to_string(getpid()) + ".";
  for (int attempt = 0;; ++attempt) {
    std::string candidate = prefix + std::to_string(attempt);
    if (Link(candidate)) {
      temp_path_ = candidate;
      return {};
    }
    if (errno != EEXIST) return Status::LastError(name_);
  }
}

void OutputFile::Discard() {
  if (fd_ > STDOUT_FILENO) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
}

}  // namespace precomma
