#ifndef PRECOMMA_WINDOWS_TEXT_H_
#define PRECOMMA_WINDOWS_TEXT_H_

#include <string>
#include <string_view>

namespace precomma {

/// Converts UTF-16 to UTF-8, the form the tool keeps file names in.
std::string ToUtf8(std::wstring_view wide);
/// Converts UTF-8 to UTF-16 for the system's file calls.
std::wstring FromUtf8(std::string_view utf8);

}  // namespace precomma

#endif  // PRECOMMA_WINDOWS_TEXT_H_
