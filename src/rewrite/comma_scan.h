#ifndef PRECOMMA_COMMA_SCAN_H_
#define PRECOMMA_COMMA_SCAN_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/vectors.h"
#include "rewrite/byte_sink.h"

namespace precomma {

/// The text that goes before the first comma of a line, and ByteSink::kRunSize bytes that
/// hold it, padded, where it is no longer.
struct InsertedText {
  std::string_view text;
  const char* run;
};

/// What a scan carries from one chunk to the next, and what it counts of the entries that
/// have no alias: in a voice bank's oto.ini, a line whose first comma follows the '=' after
/// the file's name, as "a.wav=,1,2".
struct ScanState {
  /// Whether the current line's first comma is still ahead.
  bool before_comma = true;
  /// The last byte of the chunk before.
  char last = '\n';
  /// Line ends before the chunk, counted only until a first entry without an alias is found.
  uint64_t lines = 0;
  /// The entries without an alias, and the line of the first; 0 while there is none.
  uint64_t aliasless = 0;
  uint64_t first_aliasless = 0;

  /// Counts `count` entries without an alias, the first on the line after `lines_before`
  /// more line ends.
  void CountAliasless(uint64_t lines_before, uint64_t count = 1) {
    if (aliasless == 0) first_aliasless = lines + lines_before + 1;
    aliasless += count;
  }
};

/// Rewrites `chunk` into `sink`, inserting `text` before the first comma of every line;
/// `*state` is what the chunk before left, and is left for the next.
using CommaScan = void (*)(std::string_view chunk, ByteSink& sink, const InsertedText& text,
                           ScanState* state);

/// A scan with its name, and the vector instructions that it needs.
using CommaScanKernel = Kernel<CommaScan>;

/// The scans that may run here (see MayUse), fastest first; the last, which looks at a byte
/// at a time, always.
std::vector<CommaScanKernel> CommaScans();
/// The fastest of them, chosen at the first call.
CommaScan ChosenCommaScan();

void CommaScanBytes(std::string_view chunk, ByteSink& sink, const InsertedText& text,
                    ScanState* state);
#ifdef PRECOMMA_COMMA_SCAN_SSE2
void CommaScanSse2(std::string_view chunk, ByteSink& sink, const InsertedText& text,
                   ScanState* state);
#endif
#ifdef PRECOMMA_COMMA_SCAN_AVX2
void CommaScanAvx2(std::string_view chunk, ByteSink& sink, const InsertedText& text,
                   ScanState* state);
#endif

}  // namespace precomma

#endif  // PRECOMMA_COMMA_SCAN_H_
