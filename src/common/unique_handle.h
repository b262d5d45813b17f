#ifndef PRECOMMA_UNIQUE_HANDLE_H_
#define PRECOMMA_UNIQUE_HANDLE_H_

#include <utility>

namespace precomma {

/// Owns a handle of the system's, which `Traits` says how to tell valid and to close: closed
/// once, by Close() or when its owner goes.
template <class Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;

  UniqueHandle() = default;
  /// Takes `value`, which may be the system's sign of a failure, and then holds nothing.
  explicit UniqueHandle(Value value) : value_(value) {}
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  bool valid() const { return Traits::IsValid(value_); }
  Value get() const { return value_; }
  /// Gives up the handle without closing it.
  Value release() { return std::exchange(value_, Traits::Invalid()); }
  /// Closes what is held, ignoring a failure, and takes `value`.
  void reset(Value value = Traits::Invalid()) {
    if (valid()) (void)Traits::Close(value_);
    value_ = value;
  }
  /// Closes what is held; false where the system reports a failure, which it says as it says
  /// any other (errno, GetLastError).
  [[nodiscard]] bool Close() { return !valid() || Traits::Close(release()); }

 private:
  Value value_ = Traits::Invalid();
};

/// A file descriptor: the system's on POSIX, the C library's on Windows.
struct DescriptorTraits {
  using Value = int;
  static constexpr int Invalid() { return -1; }
  static constexpr bool IsValid(int fd) { return fd >= 0; }
  /// Defined with each system's files.
  static bool Close(int fd);
};
using UniqueDescriptor = UniqueHandle<DescriptorTraits>;

}  // namespace precomma

#endif  // PRECOMMA_UNIQUE_HANDLE_H_
