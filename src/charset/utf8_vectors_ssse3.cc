// The check for SSSE3, called only where the processor has it.
#include <tmmintrin.h>

#include <cstddef>

#include "charset/utf8_vectors.h"
#include "common/vector_target.h"

PRECOMMA_TARGET_BEGIN("ssse3")
#include "charset/utf8_vectors_kernel.h"

namespace precomma {

namespace {

struct Ssse3 {
  using Bytes = __m128i;
  // Four vectors fill a block, so Utf8Blocks adds up its counters every 255 / 4 = 63 blocks, when
  // a lane holds at most 63 * 4 = 252.
  static constexpr size_t kSize = 16;

  static Bytes Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const Bytes*>(at)); }
  static Bytes Set(char byte) { return _mm_set1_epi8(byte); }
  static Bytes Table(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7,
                     char b8, char b9, char b10, char b11, char b12, char b13, char b14, char b15) {
    return _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15);
  }
  static Bytes Lookup(Bytes table, Bytes nibbles) { return _mm_shuffle_epi8(table, nibbles); }
  // The shift works on 16-bit lanes and drags in bits of the neighbouring byte, which the mask
  // clears: 0xE697 becomes 0x0E69, then 0x0E09.
  static Bytes HighNibbles(Bytes bytes) {
    return _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
  }
  /// The vector that starts `n` bytes before `input`, `previous` being the one before.
  template <int n>
  static Bytes Before(Bytes input, Bytes previous) {
    // For `n` = 1 the shift by 15 leaves the last byte of `previous`, then the first 15 of
    // `input`.
    return _mm_alignr_epi8(input, previous, 16 - n);
  }
  static Bytes And(Bytes a, Bytes b) { return _mm_and_si128(a, b); }
  static Bytes Or(Bytes a, Bytes b) { return _mm_or_si128(a, b); }
  static Bytes Xor(Bytes a, Bytes b) { return _mm_xor_si128(a, b); }
  static Bytes Sub(Bytes a, Bytes b) { return _mm_sub_epi8(a, b); }
  // Stops at 0 instead of wrapping: less 0x60, 0xE6 gives 0x86 and keeps the high bit that
  // Errors() tests, while 0x41 gives 0, not 0xE1.
  static Bytes SaturatingSub(Bytes a, Bytes b) { return _mm_subs_epu8(a, b); }
  static Bytes Equal(Bytes a, Bytes b) { return _mm_cmpeq_epi8(a, b); }
  static Bytes Greater(Bytes a, Bytes b) { return _mm_cmpgt_epi8(a, b); }
  static bool AnyHighBit(Bytes bytes) { return _mm_movemask_epi8(bytes) != 0; }
  // A mask of 0xFFFF means that all 16 bytes equal zero.
  static bool AnyNonZero(Bytes bytes) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) != 0xFFFF;
  }
  static size_t SumOfBytes(Bytes bytes) {
    // Yields one sum for each half of 8 bytes, at most 8 * 255 = 2040, so reading 32 bits of each
    // loses nothing.
    const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    return static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
};

}  // namespace

bool Utf8BlocksSsse3(const char* data, size_t size, size_t* lines, size_t* multibyte) {
  return utf8_kernel::Utf8Blocks<Ssse3>(data, size, lines, multibyte);
}

}  // namespace precomma

PRECOMMA_TARGET_END
