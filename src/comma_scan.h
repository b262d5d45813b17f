#ifndef PRECOMMA_COMMA_SCAN_H_
#define PRECOMMA_COMMA_SCAN_H_

#include <string_view>
#include <vector>

#include "byte_sink.h"
#include "vectors.h"

namespace precomma {

/// The text that goes before the first comma of a line, and ByteSink::kRunSize bytes that
/// hold it, padded, where it is no longer.
struct InsertedText {
  std::string_view text;
  const char* run;
};

/// Rewrites `chunk` into `sink`, inserting `text` before the first comma of every line;
/// `before_comma` says whether the current line's first comma is still ahead, and the
/// function returns it for the end of the chunk.
using CommaScan = bool (*)(std::string_view chunk, ByteSink& sink, const InsertedText& text,
                           bool before_comma);

/// A scan with its name, and the vector instructions that it needs.
using CommaScanKernel = Kernel<CommaScan>;

/// The scans that may run here (see MayUse), fastest first; the last, which looks at a byte
/// at a time, always.
std::vector<CommaScanKernel> CommaScans();
/// The fastest of them, chosen at the first call.
CommaScan ChosenCommaScan();

bool CommaScanBytes(std::string_view chunk, ByteSink& sink, const InsertedText& text,
                    bool before_comma);
#ifdef PRECOMMA_COMMA_SCAN_SSE2
bool CommaScanSse2(std::string_view chunk, ByteSink& sink, const InsertedText& text,
                   bool before_comma);
#endif
#ifdef PRECOMMA_COMMA_SCAN_AVX2
bool CommaScanAvx2(std::string_view chunk, ByteSink& sink, const InsertedText& text,
                   bool before_comma);
#endif

}  // namespace precomma

#endif  // PRECOMMA_COMMA_SCAN_H_
