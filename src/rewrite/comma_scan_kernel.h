// The rewrite of a chunk, written once for every way of finding line ends and commas in 32
// bytes; each file that includes this does so within PRECOMMA_TARGET_BEGIN for the
// instructions of its `Scan`, having included the headers below first (vector_target.h).
#ifndef PRECOMMA_COMMA_SCAN_KERNEL_H_
#define PRECOMMA_COMMA_SCAN_KERNEL_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "rewrite/comma_scan.h"

namespace precomma {
namespace comma_scan_kernel {

/// The bytes that Scan::Block() looks at.
constexpr size_t kScanSize = 32;
/// The bytes of a block, whose first commas are found at once.
constexpr size_t kBlockSize = 64;

/// One bit for each byte of a scan's bytes, the lowest for the first.
struct BlockMasks {
  uint32_t newlines;
  uint32_t commas;
  /// The '=' that ends a file's name in a voice bank's entry.
  uint32_t equals;
};

/// The same for a block.
struct WideMasks {
  uint64_t newlines;
  uint64_t commas;
  uint64_t equals;
};

/// Scans the block at `block`, of which `available` bytes are in the chunk, with `Scan`,
/// whose Block() takes kScanSize bytes.
template <class Scan>
WideMasks ScanBlock(const char* block, size_t available) {
  char padded[kBlockSize];
  if (available < kBlockSize) {
    // A zero byte is neither a comma nor a line end, so padding adds no bits.
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, block, available);
    block = padded;
  }
  const BlockMasks low = Scan::Block(block);
  const BlockMasks high = Scan::Block(block + kScanSize);
  return {low.newlines | uint64_t{high.newlines} << 32, low.commas | uint64_t{high.commas} << 32,
          low.equals | uint64_t{high.equals} << 32};
}

/// The first comma of each line in a block whose masks are `masks`, where `*ahead` says
/// whether the first comma of the line that the block starts in is still ahead; sets
/// `*ahead` for the next block. A line start, after each line end, is added to the bytes
/// that are neither: its carry runs through them and stops on the line's first comma, or on
/// its end.
static inline uint64_t FirstCommas(const WideMasks& masks, bool* ahead) {
  const uint64_t plain = ~(masks.newlines | masks.commas);
  const uint64_t sum = plain + ((masks.newlines << 1) | (*ahead ? 1 : 0));
  *ahead = sum < plain || (masks.newlines >> 63) != 0;
  return sum & masks.commas;
}

/// A CommaScan that finds the bytes that matter with `Scan`.
template <class Scan>
void Rewrite(std::string_view chunk, ByteSink& sink, const InsertedText& inserted,
             ScanState* state) {
  // Locals, which the compiler can keep in registers across the copies.
  const char* const data = chunk.data();
  const std::string_view text = inserted.text;
  const bool short_text = text.size() <= ByteSink::kRunSize;
  // A copy of the padded text that no store through `next` can alias, so that it stays in
  // registers rather than being loaded again for every line.
  char text_run[ByteSink::kRunSize];
  std::memcpy(text_run, inserted.run, sizeof text_run);
  char* next = sink.Next();
  char* end = sink.End();
  size_t unwritten = 0;
  bool before_comma = state->before_comma;
  // Whether the byte before the block is '='; the line ends of the chunk before the block.
  uint64_t after_equals = state->last == '=' ? 1 : 0;
  uint64_t lines = 0;
  // The entries without an alias, and the line ends before the first, kept in registers.
  uint64_t count = 0;
  uint64_t first = 0;
  for (size_t base = 0; base < chunk.size(); base += kBlockSize) {
    const WideMasks masks = ScanBlock<Scan>(data + base, chunk.size() - base);
    uint64_t firsts = FirstCommas(masks, &before_comma);
    // An entry without an alias: the file's name ends in '=' right before the line's first
    // comma. Rare, and found for a whole block at once.
    const uint64_t aliasless = firsts & ((masks.equals << 1) | after_equals);
    after_equals = masks.equals >> 63;
    if (aliasless != 0) [[unlikely]] {
      if (count == 0) {
        const auto bit = static_cast<unsigned>(std::countr_zero(aliasless));
        const uint64_t below = bit == 0 ? 0 : masks.newlines & (~uint64_t{0} >> (64 - bit));
        first = lines + static_cast<uint64_t>(std::popcount(below));
      }
      count += static_cast<uint64_t>(std::popcount(aliasless));
    }
    lines += static_cast<uint64_t>(std::popcount(masks.newlines));
    for (; firsts != 0; firsts &= firsts - 1) {
      const size_t comma = base + static_cast<size_t>(std::countr_zero(firsts));
      const size_t run = comma - unwritten;
      // The bytes before the comma and the text as two blocks of a fixed size, with no
      // call, where both are short and there is room for the blocks.
      if (short_text && run <= ByteSink::kRunSize &&
          unwritten + ByteSink::kRunSize <= chunk.size() &&
          static_cast<size_t>(end - next) >= 2 * ByteSink::kRunSize) {
        std::memcpy(next, data + unwritten, ByteSink::kRunSize);
        next += run;
        std::memcpy(next, text_run, ByteSink::kRunSize);
        next += text.size();
      } else {
        sink.Advance(next);
        sink.PutRead(std::string_view(data + unwritten, run));
        sink.Put(text);
        next = sink.Next();
        end = sink.End();
      }
      unwritten = comma;
    }
  }
  sink.Advance(next);
  sink.PutRead(std::string_view(data + unwritten, chunk.size() - unwritten));
  state->before_comma = before_comma;
  if (count != 0) state->CountAliasless(first, count);
  if (state->aliasless == 0) state->lines += lines;
  if (!chunk.empty()) state->last = chunk.back();
}

}  // namespace comma_scan_kernel
}  // namespace precomma

#endif  // PRECOMMA_COMMA_SCAN_KERNEL_H_
