#ifndef PRECOMMA_FILE_RUN_H_
#define PRECOMMA_FILE_RUN_H_

#include <functional>
#include <string>
#include <vector>

#include "charset/charset_choice.h"
#include "common/status.h"
#include "system/platform.h"
#include "tool/command_line.h"

namespace precomma {

/// What became of one file of a run, or of the run itself where it failed before any file.
struct FileRun {
  /// The file, as the command line names it; empty for a failure before any file.
  std::string input;
  Status status;
  /// What a file that was written has worth saying beside, each without the program's name.
  std::vector<std::string> notices;
  /// Of a file written with -b, the name that its old content has now; empty otherwise.
  std::string backup;
};

/// The exit status of `status`: 0 for success, 1 for a file that could not be read or
/// written, 2 for a command line that is not one of the tool's or that it refuses.
int ExitCode(const Status& status);

/// Says what became of a file, or of a run that failed before any, and returns its exit status.
using FileReporter = std::function<int(const FileRun& run)>;

/// Carries out the rewrite that `invocation`, parsed from `arguments`, asks for: checks each of
/// several files before any is changed, then rewrites each in turn, telling `report` what
/// became of it. Returns the worst of the exit statuses that `report` gave, or the status that
/// a Ctrl+C held meanwhile ends the process with.
int RewriteFiles(const Arguments& arguments, const Invocation& invocation,
                 const FileReporter& report);

/// The sets that the run of `invocation`, parsed from `arguments`, would list or advise in
/// refusing `input`, one of its files, for a character set that its bytes cannot tell; none
/// where it would not refuse it so.
StatusOr<CharsetOffers> OffersFor(const Arguments& arguments, const Invocation& invocation,
                                  const std::string& input);

}  // namespace precomma

#endif  // PRECOMMA_FILE_RUN_H_
