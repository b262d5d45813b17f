#ifndef PRECOMMA_CHARSET_DETECTOR_H_
#define PRECOMMA_CHARSET_DETECTOR_H_

#include <string>
#include <string_view>

namespace precomma {

/// The character set that a statistical detector (uchardet, Mozilla's) takes `bytes` for, by
/// a name that -e takes ("SHIFT_JIS", "EUC-JP", "GB18030", "CP949", "WINDOWS-1252", ...);
/// empty where it names none, or plain ASCII. It names a single-byte set where it finds
/// nothing better, even for a few lines of Shift_JIS: weak evidence.
std::string DetectCharset(std::string_view bytes);

}  // namespace precomma

#endif  // PRECOMMA_CHARSET_DETECTOR_H_
