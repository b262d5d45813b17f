#include "common/status.h"

#include <cctype>
#include <cerrno>

#include "common/messages.h"

namespace precomma {

Status Status::FromErrno(std::string file) {
  return Status(std::move(file), std::error_code(errno, std::generic_category()));
}

namespace {

class PrecommaCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "precomma"; }
  std::string message(int code) const override {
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
    }
    return _("unknown error");
  }
};

}  // namespace

std::error_code MakeError(PrecommaError error) {
  static const PrecommaCategory category;
  return std::error_code(static_cast<int>(error), category);
}

Status Status::Unfiled(std::error_code error) {
  Status status("", error);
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

Status Status::Usage(std::string reason) {
  Status status = Refusal("", std::move(reason));
  status.kind_ = Kind::kUsage;
  return status;
}

Status Status::Noted(const std::string& note) && {
  note_ += note;
  return std::move(*this);
}

std::string Status::ToString() const {
  // The system's reasons start in upper case; the tool's own words stand as written.
  const bool own = kind_ == Kind::kRefusal || kind_ == Kind::kUsage;
  std::string reason = own ? reason_ : error_.message();
  if (!own && !reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  reason += note_;
  // An empty file name, which the user gave as '', is shown so.
  if (file_.empty()) return own || unfiled_ ? reason : "'': " + reason;
  return file_ + ": " + reason;
}

}  // namespace precomma
