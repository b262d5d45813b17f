#include "rewriter.h"

#include <cstring>

namespace precomma {

namespace {

/// Returns the first `c` in [from, end), or `end` if there is none.
const char* Find(const char* from, const char* end, char c) {
  const void* found = std::memchr(from, c, static_cast<size_t>(end - from));
  return found ? static_cast<const char*>(found) : end;
}

/// Keeps the position of the next `c` so that bytes are never scanned twice.
class NextByte {
 public:
  NextByte(char c, const char* end) : c_(c), end_(end) {}

  /// Returns the first `c` at or after `from`, or the end of the chunk.
  const char* From(const char* from) {
    if (found_ == nullptr || found_ < from) found_ = Find(from, end_, c_);
    return found_;
  }

 private:
  char c_;
  const char* end_;
  const char* found_ = nullptr;
};

}  // namespace

void Rewriter::Feed(std::string_view chunk, ByteSink& sink) {
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  const char* unwritten = p;
  NextByte comma(',', end);
  NextByte newline('\n', end);
  while (p < end) {
    const char* line_end = newline.From(p);
    if (before_comma_) {
      const char* first_comma = comma.From(p);
      if (first_comma < line_end) {
        sink.Put(std::string_view(unwritten, static_cast<size_t>(first_comma - unwritten)));
        sink.Put(text_);
        unwritten = first_comma;
        before_comma_ = false;
        p = first_comma + 1;
        continue;
      }
    }
    if (line_end == end) break;
    before_comma_ = true;
    p = line_end + 1;
  }
  sink.Put(std::string_view(unwritten, static_cast<size_t>(end - unwritten)));
}

}  // namespace precomma
