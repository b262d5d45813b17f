#ifndef PRECOMMA_REWRITE_FILE_H_
#define PRECOMMA_REWRITE_FILE_H_

#include <string>
#include <string_view>

#include "status.h"

namespace precomma {

/// Writes `output` with `text` inserted before the first comma of every line of `input`.
/// On failure an existing regular `output` is left as it was.
Status RewriteFile(const std::string& input, const std::string& output, std::string_view text);

}  // namespace precomma

#endif  // PRECOMMA_REWRITE_FILE_H_
