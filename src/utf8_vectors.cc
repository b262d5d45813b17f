/*
 * Picks UTF-8 block checkers by asking the running CPU which instruction sets it supports.
 */
#include "utf8_vectors.h"

namespace precomma {

std::vector<Utf8VectorCheck> Utf8VectorChecks() {
  std::vector<Utf8VectorCheck> checks;
#ifdef PRECOMMA_UTF8_AVX
  // Order matters: widest vectors go first because FastestUtf8VectorCheck takes the front entry,
  // or nullptr when nothing matched.
  if (__builtin_cpu_supports("avx512bw")) checks.push_back(Utf8BlocksAvx512);
  if (__builtin_cpu_supports("avx2")) checks.push_back(Utf8BlocksAvx2);
#endif
#ifdef PRECOMMA_UTF8_SSSE3
  if (__builtin_cpu_supports("ssse3")) checks.push_back(Utf8BlocksSsse3);
#endif
  return checks;
}

Utf8VectorCheck FastestUtf8VectorCheck() {
  const std::vector<Utf8VectorCheck> checks = Utf8VectorChecks();
  return checks.empty() ? nullptr : checks.front();
}

}  // namespace precomma
