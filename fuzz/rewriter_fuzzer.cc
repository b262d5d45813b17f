// Feeds the rewriters, of bytes (with each scan that the processor runs, and with aliases
// named after files) and of UTF-16 in either byte order, arbitrary input, text and chunking,
// and checks their output, and their count of entries without an alias, against a plain
// line-by-line rewrite.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/rewriter.h"
#include "rewrite/string_sink.h"

namespace {

/// The alias that an entry without one gets from `name`, its file's: after its last folder
/// ('/', or '\\' after an ASCII byte) and before its last '.' after that.
std::string_view Stem(std::string_view name) {
  size_t start = 0;
  for (size_t at = 0; at < name.size(); ++at) {
    const bool folder =
        name[at] == '/' || (name[at] == '\\' && (at == 0 || (name[at - 1] & 0x80) == 0));
    if (folder) start = at + 1;
  }
  name.remove_prefix(start);
  const size_t dot = name.rfind('.');
  return dot == name.npos ? name : name.substr(0, dot);
}

/// Lines whose first comma follows '='.
uint64_t Aliasless(std::string_view input) {
  uint64_t count = 0;
  for (size_t start = 0; start < input.size();) {
    const size_t end = std::min(input.find('\n', start), input.size());
    const size_t comma = input.substr(start, end - start).find(',');
    if (comma != input.npos && comma > 0 && input[start + comma - 1] == '=') ++count;
    start = end + 1;
  }
  return count;
}

/// Splits at each line feed and inserts `text` before each line's first comma; with
/// `aliases`, a file's name before it where the comma follows '=' (for a name of 4 KiB at most).
std::string Reference(std::string_view input, std::string_view text, bool aliases = false) {
  std::string output;
  while (!input.empty()) {
    size_t line_end = input.find('\n');
    std::string_view line = input.substr(0, line_end == input.npos ? input.size() : line_end + 1);
    size_t comma = line.find(',');
    if (comma == line.npos) {
      output.append(line);
    } else {
      output.append(line.substr(0, comma));
      if (aliases && comma > 0 && line[comma - 1] == '=' && comma <= 4096) {
        output.append(Stem(line.substr(0, comma - 1)));
      }
      output.append(text).append(line.substr(comma));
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
  const int kind = static_cast<uint8_t>(bytes[0]) / 24 % 4;
  const uint32_t seed = static_cast<uint8_t>(bytes[1]);
  bytes.remove_prefix(2);
  if (text_size > bytes.size()) text_size = bytes.size();
  std::string_view text = bytes.substr(0, text_size);
  std::string_view input = bytes.substr(text_size);

  const std::string expected = kind != 1 && kind != 2 ? Reference(input, text, kind == 3)
                                                      : Utf16Reference(input, text, kind == 2);
  // Each scan that the processor runs, for bytes; the one rewriter, for UTF-16, and for
  // aliases named after files.
  std::vector<std::unique_ptr<precomma::LineRewriter>> rewriters;
  if (kind == 0) {
    for (const precomma::CommaScanKernel& kernel : precomma::CommaScans()) {
      rewriters.push_back(std::make_unique<precomma::ByteRewriter>(text, kernel.function));
    }
  } else if (kind == 3) {
    rewriters.push_back(std::make_unique<precomma::AliasRewriter>(text, 1, false));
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
    if (kind != 1 && kind != 2 && rewriter->aliasless() != Aliasless(input)) std::abort();
  }
  return 0;
}
