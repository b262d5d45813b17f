// Feeds the rewriters, of bytes (with each scan that the processor runs) and of UTF-16 in
// either byte order, arbitrary input, text and chunking, and checks their output against a
// plain line-by-line rewrite.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rewriter.h"
#include "string_sink.h"

namespace {

/// Splits at each line feed and inserts `text` before each line's first comma.
std::string Reference(std::string_view input, std::string_view text) {
  std::string output;
  while (!input.empty()) {
    size_t line_end = input.find('\n');
    std::string_view line = input.substr(0, line_end == input.npos ? input.size() : line_end + 1);
    size_t comma = line.find(',');
    if (comma == line.npos) {
      output.append(line);
    } else {
      output.append(line.substr(0, comma)).append(text).append(line.substr(comma));
    }
    input.remove_prefix(line.size());
  }
  return output;
}

/// Takes the input as UTF-16 code units and inserts `text` before each line's first comma.
std::string Utf16Reference(std::string_view input, std::string_view text, bool big_endian) {
  std::string output;
  bool before_comma = true;
  size_t at = 0;
  for (; at + 1 < input.size(); at += 2) {
    const auto first = static_cast<uint8_t>(input[at]);
    const auto second = static_cast<uint8_t>(input[at + 1]);
    const unsigned unit = big_endian ? (first << 8 | second) : (second << 8 | first);
    if (before_comma && unit == ',') {
      output.append(text);
      before_comma = false;
    } else if (unit == '\n') {
      before_comma = true;
    }
    output.append(input.substr(at, 2));
  }
  return output.append(input.substr(at));
}

}  // namespace

// Layout of the fuzzer's bytes: text length and kind of rewriter, chunking seed, text, input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t text_size = static_cast<uint8_t>(bytes[0]) % 24;
  const int kind = static_cast<uint8_t>(bytes[0]) / 24 % 3;
  const uint32_t seed = static_cast<uint8_t>(bytes[1]);
  bytes.remove_prefix(2);
  if (text_size > bytes.size()) text_size = bytes.size();
  std::string_view text = bytes.substr(0, text_size);
  std::string_view input = bytes.substr(text_size);

  const std::string expected =
      kind == 0 ? Reference(input, text) : Utf16Reference(input, text, kind == 2);
  // Each scan that the processor runs, for bytes; the one rewriter, for UTF-16.
  std::vector<std::unique_ptr<precomma::LineRewriter>> rewriters;
  if (kind == 0) {
    for (const precomma::CommaScanKernel& kernel : precomma::CommaScans()) {
      rewriters.push_back(std::make_unique<precomma::ByteRewriter>(text, kernel.function));
    }
  } else {
    rewriters.push_back(std::make_unique<precomma::Utf16Rewriter>(text, kind == 2));
  }
  for (const auto& rewriter : rewriters) {
    precomma::StringSink sink;
    uint32_t state = seed;
    for (std::string_view rest = input; !rest.empty();) {
      state = state * 1103515245u + 12345u;
      const size_t chunk = 1 + (state >> 16) % 97;
      rewriter->Feed(rest.substr(0, chunk), sink);
      rest.remove_prefix(chunk < rest.size() ? chunk : rest.size());
    }
    rewriter->Finish(sink);
    if (sink.Text() != expected) std::abort();
  }
  return 0;
}
