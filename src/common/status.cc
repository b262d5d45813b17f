/*
 * Builds the outcomes that operations report and turns them into the text a user reads. The
 * factory functions set a kind, which decides where the reason comes from: system errors carry an
 * error code, refusals and usage errors carry words ready to show. ToString() joins file, reason
 * and notes. The program's own errors travel as ordinary error codes, in a category whose messages
 * are looked up when asked for.
 */
#include "common/status.h"

#include <cctype>
#include <cerrno>

#include "common/messages.h"

namespace precomma {

Status Status::FromErrno(std::string file) {
  // errno is read only here, so call this before anything else that may set it.
  return Status(std::move(file), std::error_code(errno, std::generic_category()));
}

namespace {

class PrecommaCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "precomma"; }
  std::string message(int code) const override {
    // A number outside the enumerators matches no case and falls through to the last return.
    switch (static_cast<PrecommaError>(code)) {
      case PrecommaError::kInputIsOutput:
        return _("input file is output file");
      case PrecommaError::kOthersFileInSharedDirectory:
        return _("another user's file in a shared directory; remove it or write elsewhere");
      case PrecommaError::kLinkElsewhere:
        return _("a link to another file; write elsewhere");
      case PrecommaError::kNoValue:
        return _("no value where one was due");
      case PrecommaError::kTurnHeld:
        return _("in use by another run; try again once it has ended");
      case PrecommaError::kUnknownCharset:
        return _("unknown character set");
    }
    return _("unknown error");
  }
};

/// The system's reason for `error` where a maker may meet it, from the catalogue, as glibc says
/// it in English: Windows' C library says such reasons in English alone. Null for others.
const char* KnownReason(const std::error_code& error) {
  // The same number may mean another error in another category, so only generic codes, such as
  // those of FromErrno(), are compared with std::errc.
  if (error.category() != std::generic_category()) return nullptr;
  switch (static_cast<std::errc>(error.value())) {
    case std::errc::no_such_file_or_directory:
      return _("no such file or directory");
    case std::errc::permission_denied:
      return _("permission denied");
    case std::errc::is_a_directory:
      return _("is a directory");
    case std::errc::not_a_directory:
      return _("not a directory");
    case std::errc::no_space_on_device:
      return _("no space left on device");
    case std::errc::read_only_file_system:
      return _("read-only file system");
    case std::errc::file_exists:
      return _("file exists");
    case std::errc::filename_too_long:
      return _("file name too long");
    case std::errc::too_many_symbolic_link_levels:
      return _("too many levels of symbolic links");
    case std::errc::device_or_resource_busy:
      return _("device or resource busy");
    case std::errc::io_error:
      return _("input/output error");
    case std::errc::operation_not_permitted:
      return _("operation not permitted");
    case std::errc::broken_pipe:
      return _("broken pipe");
    case std::errc::too_many_files_open:
      return _("too many open files");
    default:
      return nullptr;
  }
}

}  // namespace

std::error_code MakeError(PrecommaError error) {
  // Error codes point to their category and compare it by address, so one object has to serve them
  // all and outlive them.
  static const PrecommaCategory category;
  return std::error_code(static_cast<int>(error), category);
}

Status Status::Unfiled(std::error_code error) {
  Status status("", error);
  // Tells this apart from a failure on a file whose name is empty, which ToString() shows as ''.
  status.unfiled_ = true;
  return status;
}

Status Status::Refusal(std::string file, std::string reason) {
  Status status;
  status.file_ = std::move(file);
  status.kind_ = Kind::kRefusal;
  status.reason_ = std::move(reason);
  return status;
}

Status Status::Refusal(std::string file, std::string reason, std::error_code cause) {
  Status status = Refusal(std::move(file), std::move(reason));
  // The cause is for error() alone: the kind stays a refusal, so ToString() still shows only the
  // reason.
  status.error_ = cause;
  return status;
}

Status Status::Usage(std::string reason) {
  Status status = Refusal("", std::move(reason));
  status.kind_ = Kind::kUsage;
  return status;
}

Status Status::Noted(const std::string& note) && {
  // Notes add up over repeated calls, in order.
  note_ += note;
  return std::move(*this);
}

std::string Status::ToString() const {
  // The system's reasons start in upper case; the tool's own words stand as written.
  const bool own = kind_ == Kind::kRefusal || kind_ == Kind::kUsage;
  const char* known = own ? nullptr : KnownReason(error_);
  std::string reason = own ? reason_ : known != nullptr ? known : error_.message();
  if (!own && !reason.empty()) {
    // The cast matters, as tolower() is undefined for a negative char.
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  // Added after the lowering, so a note keeps its case.
  reason += note_;
  // An empty file name, which the user gave as '', is shown so.
  if (file_.empty()) return own || unfiled_ ? reason : "'': " + reason;
  return file_ + ": " + reason;
}

}  // namespace precomma
