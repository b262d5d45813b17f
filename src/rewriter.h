#ifndef PRECOMMA_REWRITER_H_
#define PRECOMMA_REWRITER_H_

#include <cstring>
#include <string_view>

namespace precomma {

/// Receives output bytes through a buffer of the subclass's, which Put fills inline.
class ByteSink {
 public:
  virtual ~ByteSink() = default;

  /// Appends `bytes` to the output.
  void Put(std::string_view bytes) {
    if (bytes.size() <= static_cast<size_t>(end_ - next_)) {
      std::memcpy(next_, bytes.data(), bytes.size());
      next_ += bytes.size();
    } else {
      Overflow(bytes);
    }
  }

 protected:
  /// Makes [begin, end) the buffer that Put fills; it starts empty.
  void SetBuffer(char* begin, char* end) {
    begin_ = next_ = begin;
    end_ = end;
  }
  /// The bytes put in the buffer since it was last emptied.
  std::string_view Buffered() const {
    return std::string_view(begin_, static_cast<size_t>(next_ - begin_));
  }
  /// Empties the buffer.
  void Clear() { next_ = begin_; }
  /// Takes `bytes`, which do not fit in the rest of the buffer.
  virtual void Overflow(std::string_view bytes) = 0;

 private:
  char* begin_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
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
