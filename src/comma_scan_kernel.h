// The rewrite of a chunk, written once for every way of finding line ends and commas in a
// block of 32 bytes; each file that includes this is compiled for the instructions of its
// `Scan`.
#ifndef PRECOMMA_COMMA_SCAN_KERNEL_H_
#define PRECOMMA_COMMA_SCAN_KERNEL_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "comma_scan.h"

namespace precomma {
namespace comma_scan_kernel {

constexpr size_t kBlockSize = 32;

/// One bit for each byte of a block, the lowest for its first byte.
struct BlockMasks {
  uint32_t newlines;
  uint32_t commas;
};

/// Scans the block at `block`, of which `available` bytes are in the chunk, with `Scan`,
/// whose Block() takes kBlockSize bytes.
template <class Scan>
BlockMasks ScanBlock(const char* block, size_t available) {
  if (available >= kBlockSize) return Scan::Block(block);
  // A zero byte is neither a comma nor a line end, so padding adds no bits.
  char padded[kBlockSize] = {};
  std::memcpy(padded, block, available);
  return Scan::Block(padded);
}

/// A CommaScan that finds the bytes that matter with `Scan`.
template <class Scan>
bool Rewrite(std::string_view chunk, ByteSink& sink, const InsertedText& inserted,
             bool before_comma) {
  // Locals, which the compiler can keep in registers across the copies.
  const char* const data = chunk.data();
  const std::string_view text = inserted.text;
  const bool short_text = text.size() <= ByteSink::kRunSize;
  char* next = sink.Next();
  char* end = sink.End();
  size_t unwritten = 0;
  for (size_t base = 0; base < chunk.size(); base += kBlockSize) {
    const BlockMasks masks = ScanBlock<Scan>(data + base, chunk.size() - base);
    // The bytes that matter: line ends, and commas while the line's first is still ahead.
    uint32_t events = masks.newlines | (before_comma ? masks.commas : 0);
    while (events != 0) {
      const int at = std::countr_zero(events);
      const uint32_t bit = uint32_t{1} << at;
      if (before_comma && (masks.commas & bit) != 0) {
        const size_t comma = base + static_cast<size_t>(at);
        const size_t run = comma - unwritten;
        // The bytes before the comma and the text as two blocks of a fixed size, with no
        // call, where both are short and there is room for the blocks.
        if (short_text && run <= ByteSink::kRunSize &&
            unwritten + ByteSink::kRunSize <= chunk.size() &&
            static_cast<size_t>(end - next) >= 2 * ByteSink::kRunSize) {
          std::memcpy(next, data + unwritten, ByteSink::kRunSize);
          next += run;
          std::memcpy(next, inserted.run, ByteSink::kRunSize);
          next += text.size();
        } else {
          sink.Advance(next);
          sink.Put(std::string_view(data + unwritten, run));
          sink.Put(text);
          next = sink.Next();
          end = sink.End();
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
  sink.Advance(next);
  sink.Put(std::string_view(data + unwritten, chunk.size() - unwritten));
  return before_comma;
}

}  // namespace comma_scan_kernel
}  // namespace precomma

#endif  // PRECOMMA_COMMA_SCAN_KERNEL_H_
