#ifndef PRECOMMA_SIGNALS_POSIX_H_
#define PRECOMMA_SIGNALS_POSIX_H_

#include <string>

namespace precomma {

/// Has the temporary name `name` in the directory open as `directory` removed should a signal
/// end the process before it is renamed or removed: for a name that lives while signals are
/// not held.
void RemoveOnSignal(int directory, const std::string& name);
/// Forgets the temporary name `name` in `directory`, which is renamed or removed.
void KeepOnSignal(int directory, const std::string& name);

}  // namespace precomma

#endif  // PRECOMMA_SIGNALS_POSIX_H_
