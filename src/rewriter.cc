#include "rewriter.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(PRECOMMA_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

namespace precomma {

namespace {

constexpr size_t kBlockSize = 32;

/// One bit for each byte of a block, the lowest for its first byte.
struct BlockMasks {
  uint32_t newlines;
  uint32_t commas;
};

#if defined(__SSE2__) && !defined(PRECOMMA_PORTABLE_SCAN)
uint32_t Matches(__m128i low, __m128i high, char c) {
  const __m128i wanted = _mm_set1_epi8(c);
  const auto low_bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted)));
  const auto high_bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted)));
  return low_bits | high_bits << 16;
}

BlockMasks ScanFullBlock(const char* block) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16));
  return {Matches(low, high, '\n'), Matches(low, high, ',')};
}
#else
BlockMasks ScanFullBlock(const char* block) {
  BlockMasks masks{0, 0};
  for (size_t i = 0; i < kBlockSize; ++i) {
    masks.newlines |= static_cast<uint32_t>(block[i] == '\n') << i;
    masks.commas |= static_cast<uint32_t>(block[i] == ',') << i;
  }
  return masks;
}
#endif

/// Scans the block at `block`, of which `available` bytes are in the chunk.
BlockMasks ScanBlock(const char* block, size_t available) {
  if (available >= kBlockSize) return ScanFullBlock(block);
  // A zero byte is neither a comma nor a line end, so padding adds no bits.
  char padded[kBlockSize] = {};
  std::memcpy(padded, block, available);
  return ScanFullBlock(padded);
}

}  // namespace

Rewriter::Rewriter(std::string_view text) : text_(text) {
  if (text.size() <= sizeof text_run_) std::memcpy(text_run_, text.data(), text.size());
}

void Rewriter::Feed(std::string_view chunk, ByteSink& sink) {
  // Locals, which the compiler can keep in registers across the sink's copies.
  const char* const data = chunk.data();
  const std::string_view text = text_;
  const bool short_text = text.size() <= ByteSink::kRunSize;
  bool before_comma = before_comma_;
  size_t unwritten = 0;
  for (size_t base = 0; base < chunk.size(); base += kBlockSize) {
    const BlockMasks masks = ScanBlock(data + base, chunk.size() - base);
    // The bytes that matter: line ends, and commas while the line's first is still ahead.
    uint32_t events = masks.newlines | (before_comma ? masks.commas : 0);
    while (events != 0) {
      const int at = std::countr_zero(events);
      const uint32_t bit = uint32_t{1} << at;
      if (before_comma && (masks.commas & bit) != 0) {
        const size_t comma = base + static_cast<size_t>(at);
        const size_t run = comma - unwritten;
        if (run <= ByteSink::kRunSize && unwritten + ByteSink::kRunSize <= chunk.size()) {
          sink.PutRun(data + unwritten, run);
        } else {
          sink.Put(std::string_view(data + unwritten, run));
        }
        if (short_text) {
          sink.PutRun(text_run_, text.size());
        } else {
          sink.Put(text);
        }
        unwritten = comma;
        before_comma = false;
      } else {
        before_comma = true;
      }
      const uint32_t later = ~(bit | (bit - 1));
      events = (masks.newlines | (before_comma ? masks.commas : 0)) & later;
    }
  }
  sink.Put(std::string_view(data + unwritten, chunk.size() - unwritten));
  before_comma_ = before_comma;
}

Utf16Rewriter::Utf16Rewriter(std::string_view text, bool big_endian)
    : text_(text), big_endian_(big_endian) {}

unsigned Utf16Rewriter::UnitOf(char first, char second) const {
  const auto a = static_cast<unsigned char>(first);
  const auto b = static_cast<unsigned char>(second);
  return big_endian_ ? (a << 8 | b) : (b << 8 | a);
}

bool Utf16Rewriter::Takes(unsigned unit) {
  if (before_comma_ && unit == ',') {
    before_comma_ = false;
    return true;
  }
  if (unit == '\n') before_comma_ = true;
  return false;
}

void Utf16Rewriter::Feed(std::string_view chunk, ByteSink& sink) {
  if (chunk.empty()) return;
  size_t at = 0;
  if (holding_) {
    if (Takes(UnitOf(held_, chunk[0]))) sink.Put(text_);
    sink.Put(std::string_view(&held_, 1));
    holding_ = false;
    at = 1;
  }
  size_t unwritten = 0;
  for (; at + 1 < chunk.size(); at += 2) {
    if (Takes(UnitOf(chunk[at], chunk[at + 1]))) {
      sink.Put(chunk.substr(unwritten, at - unwritten));
      sink.Put(text_);
      unwritten = at;
    }
  }
  // A code unit cut in two waits for its second byte, which decides whether it is a comma.
  if (at < chunk.size()) {
    held_ = chunk[at];
    holding_ = true;
  }
  sink.Put(chunk.substr(unwritten, at - unwritten));
}

void Utf16Rewriter::Finish(ByteSink& sink) {
  if (holding_) sink.Put(std::string_view(&held_, 1));
  holding_ = false;
}

}  // namespace precomma
