/*
 * Makes statuses and error codes, and words a status for the user.
 */
#include "status.h"

#include <cctype>
#include <cerrno>

namespace precomma {

Status Status::LastError(std::string file) {
  return Status(std::move(file), std::error_code(errno, std::generic_category()));
}

namespace {

class PrecommaCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "precomma"; }
  std::string message(int) const override { return "input file is output file"; }
};

}  // namespace

// Error categories compare by address, so one static instance serves every call.
std::error_code InputIsOutputError() {
  static const PrecommaCategory category;
  return std::error_code(1, category);
}

std::string Status::ToString() const {
  std::string reason = error_.message();
  // "No such file" on a.txt reads "a.txt: no such file"; the cast matters because tolower() is
  // undefined for negative values.
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return file_ + ": " + reason;
}

}  // namespace precomma
