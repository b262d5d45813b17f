#ifndef PRECOMMA_SUFFIX_CHECK_H_
#define PRECOMMA_SUFFIX_CHECK_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace precomma {

/// Watches an input as it streams by for the sign of a second run: every alias (a line's
/// first field, up to its first comma) already ends with the text. An entry without an alias
/// (its first comma follows '=') and a line without a comma show nothing either way. It stops
/// looking at the first alias that does not end so, which in a first run is the first one.
class SuffixCheck {
 public:
  /// For `text` in the input's own set, whose code units are `unit` bytes (1, or 2 for UTF-16
  /// of the byte order `big_endian`); `text` must outlive the check.
  SuffixCheck(std::string_view text, size_t unit, bool big_endian);

  /// Takes the next chunk of the input.
  void Feed(std::string_view chunk);
  /// Whether one alias at least was seen, and every one ends with the text.
  bool every_alias_ends_with_text() const { return seen_ && !done_; }

 private:
  /// Takes a chunk that starts with a whole code unit.
  void FeedUnits(std::string_view chunk);
  /// Takes a chunk of bytes, by memchr.
  void FeedBytes(std::string_view chunk);
  /// Where the last line that starts in `chunk` between `from` and `end` starts, where it
  /// does so close enough to `end` to bear on the text; npos otherwise.
  size_t FieldStart(std::string_view chunk, size_t from, size_t end) const;
  /// Judges the alias that ends before the comma at `comma`, whose field started at
  /// `field_start` in `chunk`, or before it where `tail_` holds its end so far.
  void Judge(std::string_view chunk, size_t field_start, size_t comma);
  unsigned UnitOf(std::string_view bytes) const;
  /// Keeps the end of the current line's first field, `field` after what `tail_` holds, as
  /// long as the text.
  void KeepEnd(std::string_view field);

  std::string_view text_;
  size_t unit_;
  bool big_endian_;
  bool before_comma_ = true;
  /// The unit before the current one in the line's first field.
  unsigned last_unit_ = '\n';
  /// The end of the current line's first field, from earlier chunks: as long as the text.
  std::string tail_;
  /// The bytes of a code unit that the chunk's end cut in two.
  std::string held_;
  bool seen_ = false;
  /// Whether an alias was found that does not end with the text.
  bool done_ = false;
};

}  // namespace precomma

#endif  // PRECOMMA_SUFFIX_CHECK_H_
