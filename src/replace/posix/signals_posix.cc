#include "replace/posix/signals_posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "replace/path.h"
#include "system/platform.h"

namespace precomma {

namespace {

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
    // The ones that the C library keeps for its own use refuse a handler.
    (void)sigaction(signal, &action, nullptr);
  };
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!LeavesTheProcess(signal)) install(signal);
  }
}

}  // namespace

void KeepOnSignal(int directory, const std::string& name) {
  RemovedOnSignal& entry = removed_on_signal;
  if (entry.armed != 0 && entry.directory == directory && name == entry.name) entry.armed = 0;
}

void RemoveOnSignal(int directory, const std::string& name) {
  if (name.size() > kLongestName) return;
  InstallRemoval();
  RemovedOnSignal& entry = removed_on_signal;
  entry.directory = directory;
  std::memcpy(entry.name, name.c_str(), name.size() + 1);
  entry.armed = 1;
}

void RemoveTemporaryNames() {
  const RemovedOnSignal& entry = removed_on_signal;
  // Nothing is left to say anything with.
  if (entry.armed != 0) (void)unlinkat(entry.directory, entry.name, 0);
}

struct HeldSignals::Saved {
  sigset_t previous;
};

HeldSignals::HeldSignals() : saved_(std::make_unique<Saved>()) {
  sigset_t all;
  sigfillset(&all);
  // Returns its error rather than storing it.
  if (const int error = pthread_sigmask(SIG_BLOCK, &all, &saved_->previous); error != 0) {
    saved_.reset();
    status_ = Status::Unfiled(std::error_code(error, std::generic_category()));
  }
}

HeldSignals::~HeldSignals() {
  if (saved_ != nullptr) (void)pthread_sigmask(SIG_SETMASK, &saved_->previous, nullptr);
}

std::optional<int> ExitStatusOfHeldInterrupt() { return std::nullopt; }

}  // namespace precomma
