/*
 * Holds the scan that needs no vector instructions, and the choice among the scans that can run. A
 * scan supplies only the masks of a block, and the shared Rewrite turns them into output.
 */
#include "rewrite/comma_scan.h"

#include "rewrite/comma_scan_kernel.h"

namespace precomma {

namespace {

struct Bytes {
  static comma_scan_kernel::BlockMasks Block(const char* block) {
    comma_scan_kernel::BlockMasks masks{0, 0, 0};
    for (size_t i = 0; i < comma_scan_kernel::kScanSize; ++i) {
      // Byte i sets bit i, so a block starting with "a=,\n" gives equals 2, commas 4 and newlines
      // 8.
      masks.newlines |= static_cast<uint32_t>(block[i] == '\n') << i;
      masks.commas |= static_cast<uint32_t>(block[i] == ',') << i;
      masks.equals |= static_cast<uint32_t>(block[i] == '=') << i;
    }
    return masks;
  }
};

}  // namespace

void CommaScanBytes(std::string_view chunk, ByteSink& sink, const InsertedText& text,
                    ScanState* state) {
  comma_scan_kernel::Rewrite<Bytes>(chunk, sink, text, state);
}

std::vector<CommaScanKernel> CommaScans() {
  return Runnable<CommaScan>({
#ifdef PRECOMMA_COMMA_SCAN_AVX2
      {"avx2", Vectors::kAvx2, CommaScanAvx2},
#endif
#ifdef PRECOMMA_COMMA_SCAN_SSE2
      {"sse2", Vectors::kSse2, CommaScanSse2},
#endif
      {"bytes", Vectors::kNone, CommaScanBytes},
  });
}

CommaScan ChosenCommaScan() {
  // The list is ordered fastest first and ends with the byte scan, so front() exists.
  static const CommaScan chosen = CommaScans().front().function;
  return chosen;
}

}  // namespace precomma
