/*
 * Lists the vector checks that the build holds and this processor can run, and settles once on the
 * default for Utf8Scan.
 */
#include "charset/utf8_vectors.h"

namespace precomma {

std::vector<Utf8VectorKernel> Utf8VectorChecks() {
  // Order matters: the choice below takes the front.
  return Runnable<Utf8VectorCheck>({
#ifdef PRECOMMA_UTF8_AVX
      {"avx512", Vectors::kAvx512, Utf8BlocksAvx512},
      {"avx2", Vectors::kAvx2, Utf8BlocksAvx2},
#endif
#ifdef PRECOMMA_UTF8_SSSE3
      {"ssse3", Vectors::kSsse3, Utf8BlocksSsse3},
#endif
  });
}

Utf8VectorCheck ChosenUtf8VectorCheck() {
  static const Utf8VectorCheck chosen = [] {
    const std::vector<Utf8VectorKernel> checks = Utf8VectorChecks();
    return checks.empty() ? nullptr : checks.front().function;
  }();
  return chosen;
}

}  // namespace precomma
