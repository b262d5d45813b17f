#ifndef PRECOMMA_REWRITE_FILE_H_
#define PRECOMMA_REWRITE_FILE_H_

#include <string>

#include "status.h"
#include "text_choice.h"

namespace precomma {

/// Writes `output` with TEXT, as `choice` gives it for the input, inserted before the first
/// comma of every line of `input`; keeps a replaced `output` as `backup`, unless that is
/// empty. On failure or refusal an existing regular `output` and `backup` are left as they
/// were.
Status RewriteFile(const std::string& input, const std::string& output, TextChoice& choice,
                   const std::string& backup = "");

}  // namespace precomma

#endif  // PRECOMMA_REWRITE_FILE_H_
