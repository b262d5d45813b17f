// The scan for SSE2, called only where the processor has it.
#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/vector_target.h"
#include "rewrite/comma_scan.h"

// The kernel header is included after this line, so that its code falls in the same target region
// as the struct plugged into it.
PRECOMMA_TARGET_BEGIN("sse2")
#include "rewrite/comma_scan_kernel.h"

namespace precomma {

namespace {

struct Sse2 {
  // Bit i of the result stands for byte i of the 32-byte block. Each half yields 16 bits, so a
  // comma at byte 18 is bit 2 of the high half and bit 18 after the shift.
  static uint32_t Matches(__m128i low, __m128i high, char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    const auto low_bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted)));
    const auto high_bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted)));
    return low_bits | high_bits << 16;
  }
  static comma_scan_kernel::BlockMasks Block(const char* block) {
    // The unaligned load lets a block start at any address; all 32 bytes from there must be
    // readable.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16));
    return {Matches(low, high, '\n'), Matches(low, high, ','), Matches(low, high, '=')};
  }
};

}  // namespace

void CommaScanSse2(std::string_view chunk, ByteSink& sink, const InsertedText& text,
                   ScanState* state) {
  comma_scan_kernel::Rewrite<Sse2>(chunk, sink, text, state);
}

}  // namespace precomma

PRECOMMA_TARGET_END
