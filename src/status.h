#ifndef PRECOMMA_STATUS_H_
#define PRECOMMA_STATUS_H_

#include <string>
#include <system_error>

namespace precomma {

/// The outcome of an operation on a file: success, a system error on a file, or a refusal,
/// which the user mends on the command line.
class [[nodiscard]] Status {
 public:
  enum class Kind { kSuccess, kSystemError, kRefusal };

  /// Success.
  Status() = default;
  /// A failure of `error` on the file the user calls `file`.
  Status(std::string file, std::error_code error)
      : kind_(error ? Kind::kSystemError : Kind::kSuccess), file_(std::move(file)), error_(error) {}

  /// A failure on `file` of the error that the C library last stored in errno.
  static Status FromErrno(std::string file);
  /// A refusal to rewrite `file` (which may be empty), for the `reason` given: what was found,
  /// and what to do.
  static Status Refusal(std::string file, std::string reason);

  bool ok() const { return kind_ == Kind::kSuccess; }
  Kind kind() const { return kind_; }
  bool refused() const { return kind_ == Kind::kRefusal; }
  const std::error_code& error() const { return error_; }

  /// Returns "FILE: reason", the reason starting in lower case; an empty FILE as ''. A refusal
  /// on no file is the reason alone.
  std::string ToString() const;

 private:
  Kind kind_ = Kind::kSuccess;
  std::string file_;
  std::error_code error_;
  std::string reason_;
};

/// The errors of precomma's own, which no system reports.
enum class PrecommaError {
  /// The output would overwrite the input while it is being read.
  kInputIsOutput = 1,
  /// The output is a file of another user's in a shared, sticky directory, whom a replaced
  /// file would leave able to read what INPUT holds.
  kOthersFileInSharedDirectory,
};

/// `error` as an error code.
std::error_code MakeError(PrecommaError error);

}  // namespace precomma

#endif  // PRECOMMA_STATUS_H_
