// The scan for AVX2, called only where the processor has it.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/vector_target.h"
#include "rewrite/comma_scan.h"

// The headers that the kernel includes are already in above, so their guards keep their contents
// out of the region compiled for AVX2.
PRECOMMA_TARGET_BEGIN("avx2")
#include "rewrite/comma_scan_kernel.h"

namespace precomma {

namespace {

struct Avx2 {
  static uint32_t Matches(__m256i bytes, char c) {
    // Equal bytes become 0xFF, and movemask gathers their top bits, byte 0 in bit 0. A match in
    // byte 31 makes the int negative, hence the unsigned cast.
    return static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c))));
  }
  static comma_scan_kernel::BlockMasks Block(const char* block) {
    // An unaligned load, as a chunk may start at any address.
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    return {Matches(bytes, '\n'), Matches(bytes, ','), Matches(bytes, '=')};
  }
};

}  // namespace

void CommaScanAvx2(std::string_view chunk, ByteSink& sink, const InsertedText& text,
                   ScanState* state) {
  comma_scan_kernel::Rewrite<Avx2>(chunk, sink, text, state);
}

}  // namespace precomma

PRECOMMA_TARGET_END
