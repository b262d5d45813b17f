#include "replace/posix/descriptor_names_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "replace/path.h"

namespace precomma {

namespace {

/// The number that `digits` spells, or kNoDescriptor where it spells none.
int DescriptorNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return kNoDescriptor;
  }
  return static_cast<int>(std::strtol(std::string(digits).c_str(), nullptr, 10));
}

/// The descriptor that `path` names by its letters alone, whether or not it is open.
int DescriptorSpelledBy(std::string_view path) {
  constexpr std::string_view kStreams[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd < 3; ++fd) {
    if (path == kStreams[fd]) return fd;
  }
  for (std::string_view directory : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.starts_with(directory)) return DescriptorNumber(path.substr(directory.size()));
  }
  return kNoDescriptor;
}

#ifdef __linux__
/// The open descriptor that `path` leads to through links into /proc's lists of this
/// process's descriptors.
int DescriptorLinkedBy(std::string path) {
  const std::string own = "/proc/" + std::to_string(getpid());
  for (int link = 0; link < 40; ++link) {
    const std::string dir = DirectoryOf(path);
    if (char* real = realpath(dir.c_str(), nullptr)) {
      const std::string real_dir = real;
      std::free(real);  // realpath's own allocation
      const bool descriptors = real_dir == own + "/fd" ||
                               (real_dir.starts_with(own + "/task/") && real_dir.ends_with("/fd"));
      const int fd = descriptors ? DescriptorNumber(BaseName(path)) : kNoDescriptor;
      if (fd != kNoDescriptor) return fcntl(fd, F_GETFD) >= 0 ? fd : kNoDescriptor;
    }
    char target[PATH_MAX];
    const ssize_t size = readlink(path.c_str(), target, sizeof target);
    if (size <= 0 || static_cast<size_t>(size) == sizeof target) return kNoDescriptor;
    const std::string next(target, static_cast<size_t>(size));
    if (next.starts_with('/')) {
      path = next;
    } else {
      path = dir;
      path.append("/").append(next);
    }
  }
  return kNoDescriptor;
}
#endif

}  // namespace

int DescriptorNamedBy(const std::string& path) {
  if (const int fd = DescriptorSpelledBy(path); fd != kNoDescriptor) return fd;
#ifdef __linux__
  return DescriptorLinkedBy(path);
#else
  return kNoDescriptor;
#endif
}

}  // namespace precomma
