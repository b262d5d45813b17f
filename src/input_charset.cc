#include "input_charset.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__) && !defined(PRECOMMA_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

namespace precomma {

namespace {

constexpr size_t kBlockSize = 16;

/// Whether the block of kBlockSize bytes at `block` is all ASCII; if so, adds its line ends
/// to `*lines`.
bool AsciiBlock(const char* block, size_t* lines) {
#if defined(__SSE2__) && !defined(PRECOMMA_PORTABLE_SCAN)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  if (_mm_movemask_epi8(bytes) != 0) return false;
  const auto ends =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  *lines += static_cast<size_t>(std::popcount(ends));
  return true;
#else
  (void)block;
  (void)lines;
  return false;
#endif
}

}  // namespace

void InputCharset::Feed(std::string_view chunk) {
  if (head_.size() < 4) head_.append(chunk.substr(0, 4 - head_.size()));
  // Past the first invalid byte there is nothing more to learn.
  for (size_t at = 0; at < chunk.size() && invalid_line_ == 0;) {
    if (needed_ == 0 && at + kBlockSize <= chunk.size() && AsciiBlock(chunk.data() + at, &lines_)) {
      at += kBlockSize;
    } else {
      at = CheckBytes(chunk, at, std::min(at + kBlockSize, chunk.size()));
    }
  }
}

size_t InputCharset::CheckBytes(std::string_view chunk, size_t at, size_t end) {
  for (; at < end; ++at) {
    const auto byte = static_cast<unsigned char>(chunk[at]);
    if (needed_ > 0) {
      if (byte < low_ || byte > high_) {
        Invalid();
        return end;
      }
      --needed_;
      low_ = 0x80;
      high_ = 0xBF;
      continue;
    }
    if (byte < 0x80) {
      lines_ += byte == '\n';
      continue;
    }
    if (multibyte_line_ == 0) multibyte_line_ = lines_ + 1;
    // The well-formed sequences: no overlong forms, surrogates, or code points past U+10FFFF.
    if (byte >= 0xC2 && byte <= 0xDF) {
      needed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      needed_ = 2;
      if (byte == 0xE0) low_ = 0xA0;
      if (byte == 0xED) high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      needed_ = 3;
      if (byte == 0xF0) low_ = 0x90;
      if (byte == 0xF4) high_ = 0x8F;
    } else {
      Invalid();
      return end;
    }
  }
  return at;
}

void InputCharset::Invalid() { invalid_line_ = lines_ + 1; }

void InputCharset::Finish() {
  if (needed_ > 0 && invalid_line_ == 0) Invalid();
}

InputCharset::Mark InputCharset::mark() const {
  const std::string_view head = head_;
  if (head.starts_with("\xEF\xBB\xBF")) return Mark::kUtf8;
  if (head.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return Mark::kUtf32Le;
  if (head.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return Mark::kUtf32Be;
  if (head.starts_with("\xFF\xFE")) return Mark::kUtf16Le;
  if (head.starts_with("\xFE\xFF")) return Mark::kUtf16Be;
  return Mark::kNone;
}

}  // namespace precomma
