#ifndef PRECOMMA_CHARSET_DETECTOR_H_
#define PRECOMMA_CHARSET_DETECTOR_H_

#include <string>
#include <string_view>

namespace precomma {

/// The character set of several bytes a character that a statistical detector (uchardet,
/// Mozilla's) takes `bytes` for, by a name that -e takes ("SHIFT_JIS", "EUC-JP", "UTF-8",
/// "BIG5", ...); empty where it names none. A set of one byte a character is what it names
/// where it finds nothing better, even for a few bytes of Shift_JIS: that counts as none.
std::string DetectCharset(std::string_view bytes);

/// Whether TEXT written in the set `a` rather than `b` could be read wrongly: one of them takes
/// several bytes for a character and the other one, or they are two such sets. Two sets of one
/// byte a character differ only in the characters, not in where one ends.
bool DiffersInLayout(std::string_view a, std::string_view b);

}  // namespace precomma

#endif  // PRECOMMA_CHARSET_DETECTOR_H_
