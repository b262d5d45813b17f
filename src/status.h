#ifndef PRECOMMA_STATUS_H_
#define PRECOMMA_STATUS_H_

#include <string>
#include <system_error>

namespace precomma {

/// The outcome of an operation on a file: success, or the file and the reason it failed.
class Status {
 public:
  /// Success.
  Status() = default;
  /// A failure of `error` on the file the user calls `file`.
  Status(std::string file, std::error_code error) : file_(std::move(file)), error_(error) {}

  /// A failure on `file` of the last error that the C library stored in errno.
  static Status LastError(std::string file);
  /// A refusal to rewrite `file` (which may be empty), for the `reason` given: what was found,
  /// and what to do.
  static Status Refusal(std::string file, std::string reason);

  bool ok() const { return !error_; }
  /// Whether this is a refusal, which the user mends on the command line.
  bool refused() const { return !reason_.empty(); }
  const std::error_code& error() const { return error_; }

  /// Returns "FILE: reason", the reason starting in lower case, or the reason alone.
  std::string ToString() const;

 private:
  std::string file_;
  std::error_code error_;
  std::string reason_;
};

/// The error of an output that would overwrite the input while it is being read.
std::error_code InputIsOutputError();

}  // namespace precomma

#endif  // PRECOMMA_STATUS_H_
