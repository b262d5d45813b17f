#ifndef PRECOMMA_VECTORS_H_
#define PRECOMMA_VECTORS_H_

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace precomma {

/// The vector instructions that a kernel may need, each set taking in the ones before it.
enum class Vectors { kNone, kSse2, kSsse3, kAvx2, kAvx512 };

/// The set named `name`: "none", "sse2", "ssse3", "avx2" or "avx512".
std::optional<Vectors> ParseVectors(std::string_view name);

/// Keeps every kernel chosen from now on within `widest`, as main does once at start where
/// the environment asks, so that tests and benchmarks can run each kernel in turn.
void LimitVectors(Vectors widest);
/// Whether a kernel that needs `needed` may run: the processor has it, within the limit.
bool MayUse(Vectors needed);

/// A kernel: one of the functions that do the same work, with its name and the instructions
/// it needs.
template <class Function>
struct Kernel {
  const char* name;
  Vectors needs;
  Function function;
};

/// The kernels of `built`, in order, that may run here.
template <class Function>
std::vector<Kernel<Function>> Runnable(std::initializer_list<Kernel<Function>> built) {
  std::vector<Kernel<Function>> runnable;
  for (const Kernel<Function>& kernel : built) {
    if (MayUse(kernel.needs)) runnable.push_back(kernel);
  }
  return runnable;
}

}  // namespace precomma

#endif  // PRECOMMA_VECTORS_H_
