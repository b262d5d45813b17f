// Feeds the rewriters, of bytes and of UTF-16 in either byte order, arbitrary input, text and
// chunking, and checks their output against a plain line-by-line rewrite.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
  uint32_t seed = static_cast<uint8_t>(bytes[1]);
  bytes.remove_prefix(2);
  if (text_size > bytes.size()) text_size = bytes.size();
  std::string_view text = bytes.substr(0, text_size);
  std::string_view input = bytes.substr(text_size);

  precomma::Rewriter bytes_rewriter(text);
  precomma::Utf16Rewriter utf16_rewriter(text, kind == 2);
  precomma::LineRewriter* rewriter = &utf16_rewriter;
  if (kind == 0) rewriter = &bytes_rewriter;
  precomma::StringSink sink;
  while (!input.empty()) {
    seed = seed * 1103515245u + 12345u;
    size_t chunk = 1 + (seed >> 16) % 97;
    rewriter->Feed(input.substr(0, chunk), sink);
    input.remove_prefix(chunk < input.size() ? chunk : input.size());
  }
  rewriter->Finish(sink);
  input = bytes.substr(text_size);
  const std::string expected =
      kind == 0 ? Reference(input, text) : Utf16Reference(input, text, kind == 2);
  if (sink.Text() != expected) std::abort();
  return 0;
}
