#ifndef PRECOMMA_COMMON_CHARSET_NAMES_H_
#define PRECOMMA_COMMON_CHARSET_NAMES_H_

#include <string>

namespace precomma {

/// How a character set lays out a comma and a line end, which the rewriter looks for.
enum class Layout {
  /// As the bytes 0x2C and 0x0A, which no other character holds: ASCII-based sets.
  kBytes,
  /// As 16-bit code units; kUtf16 leaves the byte order to the file's byte-order mark.
  kUtf16Le,
  kUtf16Be,
  kUtf16,
};

/// How each system knows a character set that the command line names.
struct CharsetNames {
  /// The Windows code page; 0 where Windows has none.
  unsigned code_page = 0;
  /// The name for iconv.
  std::string iconv;
  Layout layout = Layout::kBytes;
  /// Whether the set switches between character sets within a text, so that a byte 0x2C or
  /// 0x0A may be part of another character.
  bool shifts = false;
};

}  // namespace precomma

#endif  // PRECOMMA_COMMON_CHARSET_NAMES_H_
