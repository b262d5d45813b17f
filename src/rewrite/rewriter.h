#ifndef PRECOMMA_REWRITER_H_
#define PRECOMMA_REWRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "rewrite/byte_sink.h"
#include "rewrite/comma_scan.h"

namespace precomma {

/// Inserts a text before the first comma of every line of a stream given in chunks. A line
/// without a comma passes unchanged, and so does every byte but the insertions.
class LineRewriter {
 public:
  virtual ~LineRewriter() = default;
  /// Rewrites the next chunk of input into `sink`, which may keep referring to the chunk's
  /// bytes until it has written them.
  virtual void Feed(std::string_view chunk, ByteSink& sink) = 0;
  /// Writes what is held back at the end of the input.
  virtual void Finish(ByteSink& /*sink*/) {}
  /// The entries without an alias seen so far (a line whose first comma follows '='), and
  /// the line of the first; 0 where there is none.
  virtual uint64_t aliasless() const = 0;
  virtual uint64_t first_aliasless() const = 0;
};

/// Rewrites a stream of bytes in which a line ends after '\n' and ',' is a comma wherever it
/// stands, as in ASCII-based character sets. Only whether the current line's first comma is
/// still ahead is carried from one chunk to the next.
class ByteRewriter : public LineRewriter {
 public:
  /// `text` must outlive the rewriter, which finds the commas with `scan`.
  explicit ByteRewriter(std::string_view text, CommaScan scan = ChosenCommaScan());

  void Feed(std::string_view chunk, ByteSink& sink) override;
  uint64_t aliasless() const override { return state_.aliasless; }
  uint64_t first_aliasless() const override { return state_.first_aliasless; }

 private:
  std::string_view text_;
  CommaScan scan_;
  /// The text followed by padding, where it is no longer than ByteSink::kRunSize.
  char text_run_[ByteSink::kRunSize] = {};
  ScanState state_;
};

/// Rewrites UTF-16 of one byte order: a line ends after U+000A, and the comma is U+002C, whole
/// code units that may be split between chunks. A trailing odd byte passes unchanged.
class Utf16Rewriter : public LineRewriter {
 public:
  /// `text`, in UTF-16 of the same byte order, must outlive the rewriter.
  Utf16Rewriter(std::string_view text, bool big_endian);

  void Feed(std::string_view chunk, ByteSink& sink) override;
  void Finish(ByteSink& sink) override;
  uint64_t aliasless() const override { return state_.aliasless; }
  uint64_t first_aliasless() const override { return state_.first_aliasless; }

 private:
  /// Whether the text goes before the code unit `unit`, the next of the input.
  bool InsertsBefore(unsigned unit);
  unsigned UnitOf(char first, char second) const;

  std::string_view text_;
  bool big_endian_;
  /// What the byte scan keeps, in code units: the last one is in `last_unit_`.
  ScanState state_;
  unsigned last_unit_ = '\n';
  /// The first byte of a code unit whose second is in the next chunk.
  char held_ = 0;
  bool holding_ = false;
};

/// Names each entry without an alias after its file, as UTAU does, then inserts the text: in
/// "voice/chen.wav=,1" the alias is "chen", the file's name without its folder and
/// extension. Every other line is rewritten as the other rewriters do. For bytes of any
/// ASCII-based set (`unit` 1) or UTF-16 (`unit` 2, of the byte order `big_endian`): a name's
/// '/' and '.' are never part of another character, and a '\' is taken for a folder's only
/// after an ASCII byte, as in Shift_JIS, GBK and Big5 it may end a character of two bytes.
class AliasRewriter : public LineRewriter {
 public:
  /// `text`, in the input's own set, must outlive the rewriter.
  AliasRewriter(std::string_view text, size_t unit, bool big_endian);

  void Feed(std::string_view chunk, ByteSink& sink) override;
  void Finish(ByteSink& sink) override;
  uint64_t aliasless() const override { return state_.aliasless; }
  uint64_t first_aliasless() const override { return state_.first_aliasless; }

 private:
  /// The code unit that `bytes` start with.
  unsigned UnitOf(std::string_view bytes) const;
  /// Takes the next code unit, whose bytes are `bytes`; returns whether the text goes before it.
  bool Take(std::string_view bytes);
  /// The alias of the entry whose first field, a file's name and '=', is `field_`.
  std::string_view AliasOfFile() const;
  /// Writes the alias, where the line is an entry without one, and the text.
  void Insert(ByteSink& sink);

  std::string_view text_;
  size_t unit_;
  bool big_endian_;
  ScanState state_;
  unsigned last_unit_ = '\n';
  /// The current line's first field as far as it has come, while its first comma is ahead,
  /// and whether it is all there: a field longer than any file's name is not kept.
  std::string field_;
  bool field_whole_ = true;
  static constexpr size_t kLongestName = 4096;
  /// The bytes of a code unit that the chunk's end cut in two.
  std::string held_;
};

}  // namespace precomma

#endif  // PRECOMMA_REWRITER_H_
