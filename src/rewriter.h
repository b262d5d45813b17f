#ifndef PRECOMMA_REWRITER_H_
#define PRECOMMA_REWRITER_H_

#include <string_view>

namespace precomma {

/// Receives output bytes; a sink that fails keeps its error and ignores later bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Appends `bytes` to the output.
  virtual void Put(std::string_view bytes) = 0;
};

/// Inserts a text before the first comma of every line of a byte stream given in chunks.
/// A line ends after '\n'; a line without a comma passes unchanged. Only whether the
/// current line's first comma is still ahead is carried from one chunk to the next.
class Rewriter {
 public:
  /// `text` must outlive the rewriter.
  explicit Rewriter(std::string_view text) : text_(text) {}

  /// Rewrites the next chunk of input into `sink`.
  void Feed(std::string_view chunk, ByteSink& sink);

 private:
  std::string_view text_;
  bool before_comma_ = true;
};

}  // namespace precomma

#endif  // PRECOMMA_REWRITER_H_
