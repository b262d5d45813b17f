#ifndef PRECOMMA_CHARSET_H_
#define PRECOMMA_CHARSET_H_

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "common/charset_names.h"
#include "common/status.h"

namespace precomma {

/// Converts `text` from the character set named `from` to the one named `to`, exactly or not
/// at all: a refusal names the character set at fault. A name is taken in any case: UTF-8,
/// SHIFT_JIS, EUC-JP, WINDOWS-1252, ISO-8859-1, GBK, BIG5, EUC-KR, UTF-16LE, UTF-16BE, their
/// usual aliases, or a Windows code page number; on POSIX also any name iconv knows. `to` must
/// be one that the rewriter can serve.
StatusOr<std::string> Recode(std::string_view text, std::string_view from, std::string_view to);

/// `utf8`, valid UTF-8, with each character that the legacy set `charset` cannot write put in
/// the form of it that the set has (强 as 強 in Shift_JIS), for advice to give TEXT so; empty
/// where a character has no such form, or where every one is written as it is.
std::string InOwnForm(std::string_view utf8, std::string_view charset);

/// `utf8`, valid UTF-8, for a message in the character set `charset`: each character that
/// the set cannot hold is '?'.
std::string ForMessage(std::string_view utf8, std::string_view charset);

/// The set that a refusal of the unknown set `name` names instead: the nearest that the system
/// has, or a known name spelt alike; empty where none is near.
std::string NearestCharset(std::string_view name);

/// Whether `text` is plain ASCII, the same bytes in every ASCII-based character set.
bool IsAscii(std::string_view text);

/// The system names of the character set named `name`.
CharsetNames LookUpCharset(std::string_view name);

/// The character set that Notepad's label `name` means, where it is one, in any case and with
/// or without spaces and dashes: "ANSI" is `system`, the system's own set, "Unicode"
/// UTF-16LE, "Unicode big endian" UTF-16BE, "UTF-8 with BOM" UTF-8; any other name as it is.
std::string FromNotepadLabel(std::string_view name, std::string_view system);

/// Whether `name` means UTF-8.
bool IsUtf8(std::string_view name);

/// Whether the set `name` takes several bytes for some characters, so that text in it differs
/// from text in another such set in where a character ends.
bool IsMultibyte(std::string_view name);

/// The character set as a message names it: "code page N" for a number.
std::string Described(std::string_view name);

/// Whether `text` is valid UTF-8: no byte out of place, nothing beyond U+10FFFF, no
/// surrogate, no longer form than needed.
bool IsValidUtf8(std::string_view text);

/// Where the valid UTF-8 `utf8` holds a C1 control or a private-use character, which text in
/// a legacy set never means: a legacy decoder gives them for user-defined or unassigned bytes,
/// and one system's decoder gives them where another's refuses. npos where it holds none.
size_t FindForeign(std::string_view utf8);

/// Whether the code point `code` is such a character: a C1 control, or in a private-use area.
inline bool IsForeign(char32_t code) {
  return (code >= 0x80 && code <= 0x9F) || (code >= 0xE000 && code <= 0xF8FF) || code >= 0xF0000;
}

/// The line ends in `bytes`.
size_t CountLineEnds(std::string_view bytes);

/// Checks, chunk by chunk, that a stream of bytes decodes cleanly in a character set that
/// lays out its lines as ASCII does; each system has its own converter behind it.
class StreamDecoder {
 public:
  /// Decodes `charset`, numbering lines from `lines_before` on.
  explicit StreamDecoder(const CharsetNames& charset, size_t lines_before = 0);
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;
  ~StreamDecoder();

  /// Takes the next bytes; `at_end` with the last, where no character may stop short. A C1
  /// control or a private-use character counts as not decoding.
  void Feed(std::string_view chunk, bool at_end);
  /// The line of the first byte that does not decode; 0 while there is none.
  size_t invalid_line() const { return invalid_line_; }
  /// Why the converter could not be opened, as memory or descriptors ran short; then no byte
  /// counts as decoding.
  const std::error_code& error() const { return error_; }

 private:
  /// Decodes `bytes`, which end where a character does unless `at_end` is false; returns how
  /// many bytes were taken, or sets invalid_line_.
  size_t Decode(std::string_view bytes, bool at_end);

  struct Converter;
  std::unique_ptr<Converter> converter_;
  /// The start of a character cut short at the end of the last chunk.
  std::string pending_;
  /// Line ends before the bytes being decoded.
  size_t lines_ = 0;
  size_t invalid_line_ = 0;
  std::error_code error_;
};

}  // namespace precomma

#endif  // PRECOMMA_CHARSET_H_
