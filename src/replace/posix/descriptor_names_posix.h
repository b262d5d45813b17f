#ifndef PRECOMMA_DESCRIPTOR_NAMES_POSIX_H_
#define PRECOMMA_DESCRIPTOR_NAMES_POSIX_H_

#include <string>

namespace precomma {

/// What DescriptorNamedBy returns for a path that names no descriptor.
inline constexpr int kNoDescriptor = -1;

/// The number N of the process's own descriptor that `path` names, as the shell takes
/// /dev/stdin, /dev/stdout, /dev/stderr and /dev/fd/N, with or without /proc, and
/// /proc/self/fd/N; or, where /proc tells, a link to any of these that is open. Such a name
/// would reopen the file, where the descriptor is what the caller handed over.
int DescriptorNamedBy(const std::string& path);

}  // namespace precomma

#endif  // PRECOMMA_DESCRIPTOR_NAMES_POSIX_H_
