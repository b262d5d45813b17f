#ifndef PRECOMMA_UTF8_VECTORS_H_
#define PRECOMMA_UTF8_VECTORS_H_

#include <cstddef>
#include <vector>

#include "common/vectors.h"

namespace precomma {

/// A check of UTF-8 with vector instructions: whether `size` bytes at `data`, a multiple of
/// kUtf8VectorBlock that starts a character, are valid UTF-8 but perhaps for a character cut
/// short at the end; adds their line ends to `*lines` and their characters of several bytes
/// to `*multibyte`.
using Utf8VectorCheck = bool (*)(const char* data, size_t size, size_t* lines, size_t* multibyte);

/// The bytes that every vector check takes at a time, or a multiple of them.
constexpr size_t kUtf8VectorBlock = 64;

/// A vector check with its name, and the vector instructions that it needs.
using Utf8VectorKernel = Kernel<Utf8VectorCheck>;

/// The vector checks that may run here (see MayUse), fastest first; none where the
/// processor has no vector instructions that serve, or where the build leaves them out.
std::vector<Utf8VectorKernel> Utf8VectorChecks();
/// The fastest of them, chosen at the first call, or null.
Utf8VectorCheck ChosenUtf8VectorCheck();

#ifdef PRECOMMA_UTF8_SSSE3
bool Utf8BlocksSsse3(const char* data, size_t size, size_t* lines, size_t* multibyte);
#endif
#ifdef PRECOMMA_UTF8_AVX
bool Utf8BlocksAvx2(const char* data, size_t size, size_t* lines, size_t* multibyte);
bool Utf8BlocksAvx512(const char* data, size_t size, size_t* lines, size_t* multibyte);
#endif

}  // namespace precomma

#endif  // PRECOMMA_UTF8_VECTORS_H_
