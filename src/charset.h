#ifndef PRECOMMA_CHARSET_H_
#define PRECOMMA_CHARSET_H_

#include <string>
#include <string_view>

namespace precomma {

/// A text converted to another character set, or why it could not be.
struct Recoded {
  std::string text;
  /// Empty on success; otherwise a message that names the character set at fault.
  std::string error;
};

/// Converts `text` from the character set named `from` to the one named `to`. A name is taken
/// in any case: UTF-8, SHIFT_JIS, EUC-JP, WINDOWS-1252, ISO-8859-1, GBK, BIG5, EUC-KR, their
/// usual aliases, or a Windows code page number; on POSIX also any name iconv knows.
Recoded Recode(std::string_view text, std::string_view from, std::string_view to);

#ifndef _WIN32
/// The character set of the command line's arguments: the locale's, or UTF-8 where the
/// locale knows only ASCII.
std::string CommandLineCharset();
#endif

/// How each system knows a character set that the command line names.
struct CharsetNames {
  /// The Windows code page; 0 where Windows has none.
  unsigned code_page = 0;
  /// The name for iconv.
  std::string iconv;
};

/// The system names of the character set named `name`.
CharsetNames LookUpCharset(std::string_view name);

/// What the system's converter made of a text.
enum class Conversion { kDone, kUnknownFrom, kUnknownTo, kInvalidText, kUnwritable };

/// Converts `text` with the system's converter; on kDone, `*out` holds the result.
Conversion SystemRecode(std::string_view text, const CharsetNames& from, const CharsetNames& to,
                        std::string* out);

}  // namespace precomma

#endif  // PRECOMMA_CHARSET_H_
