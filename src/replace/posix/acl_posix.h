#ifndef PRECOMMA_ACL_POSIX_H_
#define PRECOMMA_ACL_POSIX_H_

#include <string>

#include "common/status.h"

namespace precomma {

/// Copies the access ACL and the extended attributes that a new file takes over from the file
/// open as `from` to the one open as `to`, which messages call `name`; an attribute that the
/// caller may not set is left out. Where the system keeps neither, does nothing.
[[nodiscard]] Status CopyAclAndAttributes(int from, int to, const std::string& name);

}  // namespace precomma

#endif  // PRECOMMA_ACL_POSIX_H_
