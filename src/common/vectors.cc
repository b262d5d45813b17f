/*
 * Decides whether a kernel may run, from what the processor supports and a process-wide limit that
 * can be lowered by name.
 */
#include "common/vectors.h"

#include <atomic>

namespace precomma {

namespace {

// Must follow the order of Vectors, as ParseVectors() casts the index: "avx2" is at 3, which is
// kAvx2.
constexpr const char* kNames[] = {"none", "sse2", "ssse3", "avx2", "avx512"};

std::atomic<Vectors> widest_allowed{Vectors::kAvx512};

bool ProcessorHas(Vectors vectors) {
#if defined(__x86_64__) || defined(__i386__)
  switch (vectors) {
    case Vectors::kNone:
      return true;
    case Vectors::kSse2:
      return __builtin_cpu_supports("sse2");
    case Vectors::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case Vectors::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Vectors::kAvx512:
      return __builtin_cpu_supports("avx512bw");
  }
#endif
  return vectors == Vectors::kNone;
}

}  // namespace

std::optional<Vectors> ParseVectors(std::string_view name) {
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (name == kNames[i]) return static_cast<Vectors>(i);
  }
  return std::nullopt;
}

void LimitVectors(Vectors widest) { widest_allowed = widest; }

// The comparison relies on Vectors running from narrowest to widest: with a limit of kSsse3, kAvx2
// is refused.
bool MayUse(Vectors needed) { return needed <= widest_allowed && ProcessorHas(needed); }

}  // namespace precomma
