#ifndef PRECOMMA_PATH_H_
#define PRECOMMA_PATH_H_

#include <functional>
#include <string>

#include "common/status.h"

namespace precomma {

/// The directory part of `path`: "." for a bare name.
std::string DirectoryOf(const std::string& path);
/// `path` without its directory part.
std::string BaseName(const std::string& path);
/// The longest file name that file systems take, as NameLength counts.
inline constexpr size_t kLongestName = 255;
/// A fresh name for a temporary file that takes the name `name` once complete: hidden,
/// short enough for any file system, and cut only between characters.
std::string TemporaryName(const std::string& name);
/// Calls `make` with temporary names for a file that becomes `name` until one is free, as
/// another run may hold one; `*temporary` is the name it took, or empty.
[[nodiscard]] Status WithTemporaryName(const std::string& name, std::string* temporary,
                                       const std::function<Status(const std::string&)>& make);

}  // namespace precomma

#endif  // PRECOMMA_PATH_H_
