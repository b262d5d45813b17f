// Loaded into precomma by the tests with LD_PRELOAD: close() of a regular file open for
// writing closes it, then fails with EIO, as network and FUSE file systems may report a
// failed write only there.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

extern "C" int close(int fd) {
  static const auto real_close = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  const bool fails =
      flags >= 0 && (flags & O_ACCMODE) == O_WRONLY && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const int closed = real_close(fd);
  if (closed != 0 || !fails) return closed;
  errno = EIO;
  return -1;
}
