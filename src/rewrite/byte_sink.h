#ifndef PRECOMMA_BYTE_SINK_H_
#define PRECOMMA_BYTE_SINK_H_

#include <cstddef>
#include <cstring>
#include <string_view>

namespace precomma {

/// Receives output bytes through a buffer of the subclass's, which Put fills inline.
class ByteSink {
 public:
  virtual ~ByteSink() = default;

  /// Longest run that a rewrite copies as a fixed-size block.
  static constexpr size_t kRunSize = 64;
  /// Shortest run of the input that PutRead leaves where it is.
  static constexpr size_t kInPlaceRun = 4096;

  /// Appends `bytes` to the output.
  void Put(std::string_view bytes) {
    if (bytes.size() <= static_cast<size_t>(end_ - next_)) {
      std::memcpy(next_, bytes.data(), bytes.size());
      next_ += bytes.size();
    } else {
      Overflow(bytes);
    }
  }

  /// Appends `bytes` of the input, which must stay unchanged until the sink has written them:
  /// a long run may be written from where it is rather than copied.
  void PutRead(std::string_view bytes) {
    if (bytes.size() < kInPlaceRun) {
      Put(bytes);
    } else {
      PutInPlace(bytes);
    }
  }

  /// For a loop that appends many short runs and keeps its place in a register rather than
  /// in this object, which every copy might have changed: the next free byte of the buffer
  /// and its end. The loop writes below End() and then hands its place back with Advance(),
  /// before any other call.
  char* Next() const { return next_; }
  char* End() const { return end_; }
  void Advance(char* next) { next_ = next; }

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
  /// How many more bytes fit in the buffer.
  size_t Room() const { return static_cast<size_t>(end_ - next_); }
  /// Empties the buffer.
  void Clear() { next_ = begin_; }
  /// Takes `bytes`, which do not fit in the rest of the buffer.
  virtual void Overflow(std::string_view bytes) = 0;
  /// Takes a long run of the input that stays unchanged until written; this copy serves a sink
  /// that cannot write it from there.
  virtual void PutInPlace(std::string_view bytes) { Put(bytes); }

 private:
  char* begin_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace precomma

#endif  // PRECOMMA_BYTE_SINK_H_
