#ifndef PRECOMMA_WINDOWS_TEXT_H_
#define PRECOMMA_WINDOWS_TEXT_H_

#include <string>
#include <string_view>

namespace precomma {

/// Converts UTF-16 to UTF-8, the form the tool keeps file names in. A lone surrogate, which
/// Windows allows in names, takes the three bytes its value would (WTF-8), so that every
/// name comes back whole from FromUtf8 and no two names become one.
std::string ToUtf8(std::wstring_view wide);
/// Converts UTF-8, or the WTF-8 that ToUtf8 makes, to UTF-16 for the system's calls; a byte
/// that starts no character becomes U+FFFD.
std::wstring FromUtf8(std::string_view utf8);
/// Whether `wide` is valid UTF-16: no surrogate without its pair.
bool IsValidUtf16(std::wstring_view wide);

}  // namespace precomma

#endif  // PRECOMMA_WINDOWS_TEXT_H_
