#ifndef PRECOMMA_REWRITE_FILE_H_
#define PRECOMMA_REWRITE_FILE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "charset/charset_guard.h"
#include "common/status.h"

namespace precomma {

/// The entries of a voice bank without an alias (a line whose first comma follows '='), and
/// the line of the first; 0 where there is none.
struct Aliasless {
  uint64_t count = 0;
  uint64_t first_line = 0;
};

/// What a rewrite found of its input.
struct Rewritten {
  Aliasless aliasless;
  /// Whether every alias already ended with TEXT, as after a run before.
  bool repeated = false;
};

/// How to rewrite.
struct RewriteOptions {
  /// Where not empty, a replaced `output` is kept under its name followed by this.
  std::string backup_suffix;
  /// Whether an entry without an alias gets its file's name before TEXT, as UTAU names it.
  bool alias_from_file = false;
  /// Where set, why an input whose every alias already ends with TEXT is refused, as the
  /// refusal says it; nothing is changed. Asked only then: a message costs the catalogue.
  std::function<std::string()> repeat_refusal;
};

/// Writes `output` with TEXT, as `guard` gives it for the input, inserted before the first
/// comma of every line of `input`, as `options` say; returns the entries without an alias
/// that the input has, and whether every alias already ended with TEXT. On failure or refusal an
/// existing regular `output` and its backup are left as they were.
StatusOr<Rewritten> RewriteFile(const std::string& input, const std::string& output,
                                CharsetGuard& guard, const RewriteOptions& options = {});

/// Takes the steps of RewriteFile() that come before any file is made: fails, changing
/// nothing, where `input` cannot be read, its backup cannot be named, or `guard` refuses
/// what its first block shows.
Status CheckRewrite(const std::string& input, const std::string& output, CharsetGuard& guard,
                    const RewriteOptions& options = {});

/// The sets that `guard` would advise or list, for the user to choose, in refusing `input` for
/// a character set that its first block does not show; none where it would not refuse it so.
StatusOr<CharsetOffers> OfferedCharsets(const std::string& input, const CharsetGuard& guard);

}  // namespace precomma

#endif  // PRECOMMA_REWRITE_FILE_H_
