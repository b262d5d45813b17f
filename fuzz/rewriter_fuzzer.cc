// Feeds the rewriter arbitrary input, text and chunking, and checks its output against a
// plain line-by-line rewrite.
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

}  // namespace

// Layout of the fuzzer's bytes: text length, chunking seed, text, input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t text_size = static_cast<uint8_t>(bytes[0]) % 24;
  uint32_t seed = static_cast<uint8_t>(bytes[1]);
  bytes.remove_prefix(2);
  if (text_size > bytes.size()) text_size = bytes.size();
  std::string_view text = bytes.substr(0, text_size);
  std::string_view input = bytes.substr(text_size);

  precomma::Rewriter rewriter(text);
  precomma::StringSink sink;
  while (!input.empty()) {
    seed = seed * 1103515245u + 12345u;
    size_t chunk = 1 + (seed >> 16) % 97;
    rewriter.Feed(input.substr(0, chunk), sink);
    input.remove_prefix(chunk < input.size() ? chunk : input.size());
  }
  if (sink.Text() != Reference(bytes.substr(text_size), text)) std::abort();
  return 0;
}
