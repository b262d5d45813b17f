#ifndef PRECOMMA_UTF8_SCAN_H_
#define PRECOMMA_UTF8_SCAN_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "charset/utf8_vectors.h"

namespace precomma {

/// The code point of the valid UTF-8 character at the start of `utf8`, and its length.
std::pair<char32_t, size_t> CodePointAt(std::string_view utf8);

/// Reads the byte-order mark that an input starts with, and checks as its bytes stream by
/// whether they are UTF-8: where the first fault is, and how many characters of several bytes.
class Utf8Scan {
 public:
  /// A byte-order mark at the start of the input.
  enum class Mark { kNone, kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

  /// `vectors` checks UTF-8 by blocks; without, it is checked a byte at a time.
  explicit Utf8Scan(Utf8VectorCheck vectors = ChosenUtf8VectorCheck());

  /// Takes the next bytes of the input.
  void Feed(std::string_view chunk);
  /// Takes the end of the input, where a UTF-8 character must not stop short.
  void Finish();

  /// The mark that the input starts with, of what was fed so far.
  Mark mark() const;
  /// The line of the first byte that is not valid UTF-8; 0 while there is none.
  size_t invalid_line() const { return invalid_line_; }
  /// The line of the first character of more than one byte in UTF-8; 0 while there is none.
  size_t multibyte_line() const { return multibyte_line_; }
  /// Line ends in what was fed, up to the first byte that is not valid UTF-8.
  size_t line_ends() const { return lines_; }
  /// How many characters of more than one byte the valid UTF-8 so far holds.
  size_t multibyte_count() const { return multibyte_count_; }

 private:
  /// Feed() for a piece of a chunk.
  void FeedPiece(std::string_view chunk);
  /// Checks the bytes from `at` to `end` one at a time; returns `end`.
  size_t CheckBytes(std::string_view chunk, size_t at, size_t end);
  /// Checks the whole blocks of kUtf8VectorBlock bytes from `at` on, which starts a character;
  /// returns where the bytes are to be checked one at a time.
  size_t CheckBlocks(std::string_view chunk, size_t at);
  /// Takes the current byte for the first that is not valid UTF-8.
  void Invalid();

  /// The first bytes of the input, as many as a mark may take.
  std::string head_;
  /// Line ends before the chunk being fed.
  size_t lines_ = 0;
  /// Continuation bytes that the current UTF-8 character still needs, and their range.
  int needed_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  size_t invalid_line_ = 0;
  size_t multibyte_line_ = 0;
  size_t multibyte_count_ = 0;
  Utf8VectorCheck vectors_;
};

}  // namespace precomma

#endif  // PRECOMMA_UTF8_SCAN_H_
