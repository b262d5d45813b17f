#include "replace/posix/directory_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "replace/posix/signals_posix.h"

namespace precomma {

namespace {

#ifdef O_PATH
// Opened to resolve names in, which needs no right to read it.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

Directory::Directory() : handle_(std::make_unique<Handle>()) {}

Directory::~Directory() = default;

Status Directory::Open(const std::string& path, const std::string& shown) {
  handle_->fd.reset(open(path.c_str(), kDirectoryFlags));
  return handle_->fd.valid() ? Status() : Status::FromErrno(shown);
}

Status Directory::Link(const std::string& name, const std::string& link,
                       const std::string& shown) const {
  // Flags 0: a symbolic link is not followed, and gets a hard link itself.
  const int dir = handle_->fd.get();
  if (linkat(dir, name.c_str(), dir, link.c_str(), 0) != 0) {
    return Status::FromErrno(shown);
  }
  return {};
}

Status Directory::Rename(const std::string& from, const std::string& to,
                         const std::string& shown) const {
  const int dir = handle_->fd.get();
  if (renameat(dir, from.c_str(), dir, to.c_str()) != 0) return Status::FromErrno(shown);
  KeepOnSignal(dir, from);
  return {};
}

void Directory::Remove(const std::string& name) const {
  // Where it has gone already, there is nothing left to do.
  (void)unlinkat(handle_->fd.get(), name.c_str(), 0);
  KeepOnSignal(handle_->fd.get(), name);
}

bool Directory::Has(const std::string& name) const {
  struct stat st;
  return fstatat(handle_->fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Status Directory::TakeTurn(const std::string& shown) {
  UniqueDescriptor& turn = handle_->turn;
  if (turn.valid()) return {};
  turn.reset(openat(handle_->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto until = std::chrono::steady_clock::now() + kLongestTurn;
  // Polled, so that a run never waits on a lock longer than the turn; where the directory
  // cannot be locked, as on some network file systems, the runs go in any order.
  while (turn.valid() && flock(turn.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      EndTurn();
      return {};
    }
    if (std::chrono::steady_clock::now() > until) {
      EndTurn();
      return Status(shown, MakeError(PrecommaError::kTurnHeld));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

void Directory::EndTurn() {
  // Closing the descriptor releases the lock.
  handle_->turn.reset();
}

}  // namespace precomma
