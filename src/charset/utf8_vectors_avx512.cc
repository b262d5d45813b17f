// The check for AVX-512 (BW), called only where the processor has it.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 header starts some vectors undefined on purpose, and warns of it.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

#include "charset/utf8_vectors.h"
#include "common/vector_target.h"

PRECOMMA_TARGET_BEGIN("avx512bw")
#include "charset/utf8_vectors_kernel.h"

namespace precomma {

namespace {

struct Avx512 {
  using Bytes = __m512i;
  static constexpr size_t kSize = 64;

  static Bytes Load(const char* at) { return _mm512_loadu_si512(at); }
  static Bytes Set(char byte) { return _mm512_set1_epi8(byte); }
  /// A table of 16 bytes, in each quarter, as the lookup works on quarters.
  static Bytes Table(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7,
                     char b8, char b9, char b10, char b11, char b12, char b13, char b14, char b15) {
    return _mm512_broadcast_i32x4(
        _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15));
  }
  static Bytes Lookup(Bytes table, Bytes nibbles) { return _mm512_shuffle_epi8(table, nibbles); }
  static Bytes HighNibbles(Bytes bytes) {
    return _mm512_and_si512(_mm512_srli_epi16(bytes, 4), _mm512_set1_epi8(0x0F));
  }
  /// The vector that starts `n` bytes before `input`, `previous` being the one before.
  template <int n>
  static Bytes Before(Bytes input, Bytes previous) {
    // The byte shift works within quarters: each takes the quarter before it, the first
    // the last of `previous`.
    return _mm512_alignr_epi8(input, _mm512_alignr_epi64(input, previous, 6), 16 - n);
  }
  static Bytes And(Bytes a, Bytes b) { return _mm512_and_si512(a, b); }
  static Bytes Or(Bytes a, Bytes b) { return _mm512_or_si512(a, b); }
  static Bytes Xor(Bytes a, Bytes b) { return _mm512_xor_si512(a, b); }
  static Bytes Sub(Bytes a, Bytes b) { return _mm512_sub_epi8(a, b); }
  static Bytes SaturatingSub(Bytes a, Bytes b) { return _mm512_subs_epu8(a, b); }
  static Bytes Equal(Bytes a, Bytes b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
  static Bytes Greater(Bytes a, Bytes b) { return _mm512_movm_epi8(_mm512_cmpgt_epi8_mask(a, b)); }
  static bool AnyHighBit(Bytes bytes) { return _mm512_movepi8_mask(bytes) != 0; }
  static bool AnyNonZero(Bytes bytes) { return _mm512_test_epi8_mask(bytes, bytes) != 0; }
  static size_t SumOfBytes(Bytes bytes) {
    return static_cast<size_t>(
        _mm512_reduce_add_epi64(_mm512_sad_epu8(bytes, _mm512_setzero_si512())));
  }
};

}  // namespace

bool Utf8BlocksAvx512(const char* data, size_t size, size_t* lines, size_t* multibyte) {
  return utf8_kernel::Utf8Blocks<Avx512>(data, size, lines, multibyte);
}

}  // namespace precomma

PRECOMMA_TARGET_END
