// The check for AVX2, called only where the processor has it.
#include <immintrin.h>

#include <cstddef>

#include "charset/utf8_vectors.h"
#include "common/vector_target.h"

PRECOMMA_TARGET_BEGIN("avx2")
#include "charset/utf8_vectors_kernel.h"

namespace precomma {

namespace {

struct Avx2 {
  using Bytes = __m256i;
  static constexpr size_t kSize = 32;

  static Bytes Load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const Bytes*>(at));
  }
  static Bytes Set(char byte) { return _mm256_set1_epi8(byte); }
  /// A table of 16 bytes, in each half, as the lookup works on halves.
  static Bytes Table(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7,
                     char b8, char b9, char b10, char b11, char b12, char b13, char b14, char b15) {
    return _mm256_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15,
                            b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15);
  }
  static Bytes Lookup(Bytes table, Bytes nibbles) { return _mm256_shuffle_epi8(table, nibbles); }
  static Bytes HighNibbles(Bytes bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
  }
  /// The vector that starts `n` bytes before `input`, `previous` being the one before.
  template <int n>
  static Bytes Before(Bytes input, Bytes previous) {
    // The byte shift works within halves: the upper half of `previous` and the lower of
    // `input` make the half that lies across.
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
  }
  static Bytes And(Bytes a, Bytes b) { return _mm256_and_si256(a, b); }
  static Bytes Or(Bytes a, Bytes b) { return _mm256_or_si256(a, b); }
  static Bytes Xor(Bytes a, Bytes b) { return _mm256_xor_si256(a, b); }
  static Bytes Sub(Bytes a, Bytes b) { return _mm256_sub_epi8(a, b); }
  static Bytes SaturatingSub(Bytes a, Bytes b) { return _mm256_subs_epu8(a, b); }
  static Bytes Equal(Bytes a, Bytes b) { return _mm256_cmpeq_epi8(a, b); }
  static Bytes Greater(Bytes a, Bytes b) { return _mm256_cmpgt_epi8(a, b); }
  static bool AnyHighBit(Bytes bytes) { return _mm256_movemask_epi8(bytes) != 0; }
  static bool AnyNonZero(Bytes bytes) { return _mm256_testz_si256(bytes, bytes) == 0; }
  static size_t SumOfBytes(Bytes bytes) {
    const __m256i sums = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<size_t>(_mm_cvtsi128_si32(halves)) +
           static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
  }
};

}  // namespace

bool Utf8BlocksAvx2(const char* data, size_t size, size_t* lines, size_t* multibyte) {
  return utf8_kernel::Utf8Blocks<Avx2>(data, size, lines, multibyte);
}

}  // namespace precomma

PRECOMMA_TARGET_END
