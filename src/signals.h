#ifndef PRECOMMA_SIGNALS_H_
#define PRECOMMA_SIGNALS_H_

#include <memory>

// Defined with each system's steps of the replace, whose temporary names a signal removes.

namespace precomma {

/// Removes the temporary names that a signal would remove, for a process that ends without
/// unwinding; safe in a signal handler. (Windows deletes the new file itself.)
void RemoveTemporaryNames();

/// Holds back, while it lives, the signals (on Windows, Ctrl+C and Ctrl+Break) that would end
/// the process, and lets them take effect after: on POSIX systems the system's own action,
/// on Windows InterruptedWhileHeld().
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

/// Whether Ctrl+C or Ctrl+Break came on Windows while signals were held, which the caller
/// then ends the process for, as the system would have; always false elsewhere.
bool InterruptedWhileHeld();

}  // namespace precomma

#endif  // PRECOMMA_SIGNALS_H_
