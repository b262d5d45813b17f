#ifndef PRECOMMA_REWRITE_FILE_H_
#define PRECOMMA_REWRITE_FILE_H_

#include <string>

#include "charset_guard.h"
#include "status.h"

namespace precomma {

/// Writes `output` with TEXT, as `guard` gives it for the input, inserted before the first
/// comma of every line of `input`; keeps a replaced `output` under its name followed by
/// `backup_suffix`, unless that is empty. On failure or refusal an existing regular `output`
/// and its backup are left as they were.
Status RewriteFile(const std::string& input, const std::string& output, CharsetGuard& guard,
                   const std::string& backup_suffix = "");

}  // namespace precomma

#endif  // PRECOMMA_REWRITE_FILE_H_
