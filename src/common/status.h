#ifndef PRECOMMA_STATUS_H_
#define PRECOMMA_STATUS_H_

#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace precomma {

/// The outcome of an operation: success, a system error on a file, a refusal, which the user
/// mends on the command line, or a command line that is not one of the tool's.
class [[nodiscard]] Status {
 public:
  enum class Kind { kSuccess, kSystemError, kRefusal, kUsage };

  /// Success.
  Status() = default;
  /// A failure of `error` on the file the user calls `file`.
  Status(std::string file, std::error_code error)
      : kind_(error ? Kind::kSystemError : Kind::kSuccess), file_(std::move(file)), error_(error) {}

  /// A failure on `file` of the error that the C library last stored in errno.
  static Status FromErrno(std::string file);
  /// A failure of `error` on no file in particular, as memory running short.
  static Status Unfiled(std::error_code error);
  /// A refusal to rewrite `file` (which may be empty), for the `reason` given: what was found,
  /// and what to do.
  static Status Refusal(std::string file, std::string reason);
  /// The same, with `cause`, which a caller may look for to add a hint.
  static Status Refusal(std::string file, std::string reason, std::error_code cause);
  /// A command line that is not one of the tool's, for the `reason` given.
  static Status Usage(std::string reason);

  /// The same failure, with `note` after what ToString() says.
  Status Noted(const std::string& note) &&;

  bool ok() const { return kind_ == Kind::kSuccess; }
  Kind kind() const { return kind_; }
  bool refused() const { return kind_ == Kind::kRefusal; }
  /// The system's error, or a refusal's cause.
  const std::error_code& error() const { return error_; }
  /// The file that the user calls it, where it is on one.
  const std::string& file() const { return file_; }

  /// Returns "FILE: reason", the reason starting in lower case; an empty FILE as ''. A refusal
  /// on no file, or a usage error, is the reason alone.
  std::string ToString() const;

 private:
  Kind kind_ = Kind::kSuccess;
  std::string file_;
  std::error_code error_;
  std::string reason_;
  std::string note_;
  bool unfiled_ = false;
};

/// The errors of precomma's own, which no system reports.
enum class PrecommaError {
  /// The output would overwrite the input while it is being read.
  kInputIsOutput = 1,
  /// The output is a file of another user's in a shared, sticky directory, whom a replaced
  /// file would leave able to read what INPUT holds.
  kOthersFileInSharedDirectory,
  /// The name is a link that the system follows to a file in another place or under another
  /// name, which replacing it would move or delete.
  kLinkElsewhere,
  /// A success was given where a value was due: a fault of the program's own.
  kNoValue,
  /// Another run, or another program, held the directory's turn longer than a run takes:
  /// going on out of turn could leave a version in no file.
  kTurnHeld,
  /// -e names a character set that the system has no converter for.
  kUnknownCharset,
};

/// `error` as an error code.
std::error_code MakeError(PrecommaError error);

/// A value, or the failure that kept it from being made.
template <class T>
class [[nodiscard]] StatusOr {
 public:
  // Implicit, so that a function returns its value or its failure as it stands.
  // cppcheck-suppress noExplicitConstructor
  StatusOr(T value) : value_(std::move(value)) {}
  /// A failure; a success, which would hold no value, is made a failure of its own.
  // cppcheck-suppress noExplicitConstructor
  StatusOr(Status status)
      : status_(status.ok() ? Status::Unfiled(MakeError(PrecommaError::kNoValue))
                            : std::move(status)) {}

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  /// The value, of a success only.
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace precomma

#endif  // PRECOMMA_STATUS_H_
