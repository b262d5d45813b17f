#ifndef PRECOMMA_REWRITER_H_
#define PRECOMMA_REWRITER_H_

#include <string_view>

#include "byte_sink.h"
#include "comma_scan.h"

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
};

/// Rewrites a stream of bytes in which a line ends after '\n' and ',' is a comma wherever it
/// stands, as in ASCII-based character sets. Only whether the current line's first comma is
/// still ahead is carried from one chunk to the next.
class ByteRewriter : public LineRewriter {
 public:
  /// `text` must outlive the rewriter, which finds the commas with `scan`.
  explicit ByteRewriter(std::string_view text, CommaScan scan = ChosenCommaScan());

  void Feed(std::string_view chunk, ByteSink& sink) override;

 private:
  std::string_view text_;
  CommaScan scan_;
  /// The text followed by padding, where it is no longer than ByteSink::kRunSize.
  char text_run_[ByteSink::kRunSize] = {};
  bool before_comma_ = true;
};

/// Rewrites UTF-16 of one byte order: a line ends after U+000A, and the comma is U+002C, whole
/// code units that may be split between chunks. A trailing odd byte passes unchanged.
class Utf16Rewriter : public LineRewriter {
 public:
  /// `text`, in UTF-16 of the same byte order, must outlive the rewriter.
  Utf16Rewriter(std::string_view text, bool big_endian);

  void Feed(std::string_view chunk, ByteSink& sink) override;
  void Finish(ByteSink& sink) override;

 private:
  /// Whether the text goes before the code unit `unit`, the next of the input.
  bool InsertsBefore(unsigned unit);
  unsigned UnitOf(char first, char second) const;

  std::string_view text_;
  bool big_endian_;
  bool before_comma_ = true;
  /// The first byte of a code unit whose second is in the next chunk.
  char held_ = 0;
  bool holding_ = false;
};

}  // namespace precomma

#endif  // PRECOMMA_REWRITER_H_
