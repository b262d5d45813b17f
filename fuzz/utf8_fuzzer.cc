// Feeds the check of UTF-8, a byte at a time and with each vector kernel that the processor
// runs, arbitrary input in arbitrary pieces, and checks that every form finds the same first
// fault, first character of several bytes and count of them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "charset/utf8_scan.h"
#include "charset/utf8_vectors.h"

namespace {

/// Checks `input` with `vectors`, or a byte at a time where null, in pieces that `seed` picks.
precomma::Utf8Scan Checked(std::string_view input, precomma::Utf8VectorCheck vectors,
                           uint32_t seed) {
  precomma::Utf8Scan scan(vectors);
  uint32_t state = seed;
  while (!input.empty()) {
    state = state * 1103515245u + 12345u;
    const size_t piece = 1 + (state >> 16) % 300;
    scan.Feed(input.substr(0, piece));
    input.remove_prefix(piece < input.size() ? piece : input.size());
  }
  scan.Finish();
  return scan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto seed = static_cast<uint32_t>(data[0]);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const precomma::Utf8Scan bytes = Checked(input, nullptr, seed);
  for (const precomma::Utf8VectorKernel& kernel : precomma::Utf8VectorChecks()) {
    const precomma::Utf8Scan blocks = Checked(input, kernel.function, seed);
    if (blocks.invalid_line() != bytes.invalid_line() ||
        blocks.multibyte_line() != bytes.multibyte_line() ||
        blocks.multibyte_count() != bytes.multibyte_count() ||
        blocks.line_ends() != bytes.line_ends()) {
      std::abort();
    }
  }
  return 0;
}
