/*
 * Copies a stream into a sink in chunks and slips a text in before each line's first comma. For
 * bytes, the scan function does the whole search, and the flag it returns is passed to it again
 * with the next chunk. For UTF-16, the code pairs bytes into units itself and needs Finish after
 * the last chunk, or a held odd byte is lost.
 */
#include "rewriter.h"

#include <cstring>

namespace precomma {

ByteRewriter::ByteRewriter(std::string_view text, CommaScan scan) : text_(text), scan_(scan) {
  if (text.size() <= sizeof text_run_) std::memcpy(text_run_, text.data(), text.size());
}

void ByteRewriter::Feed(std::string_view chunk, ByteSink& sink) {
  const InsertedText text{text_, text_run_};
  before_comma_ = scan_(chunk, sink, text, before_comma_);
}

Utf16Rewriter::Utf16Rewriter(std::string_view text, bool big_endian)
    : text_(text), big_endian_(big_endian) {}

unsigned Utf16Rewriter::UnitOf(char first, char second) const {
  const auto a = static_cast<unsigned char>(first);
  const auto b = static_cast<unsigned char>(second);
  // In little-endian order the bytes 2C 67 give 0x672C, which is no comma, though one of its bytes
  // is.
  return big_endian_ ? (a << 8 | b) : (b << 8 | a);
}

bool Utf16Rewriter::InsertsBefore(unsigned unit) {
  if (before_comma_ && unit == ',') {
    before_comma_ = false;
    return true;
  }
  if (unit == '\n') before_comma_ = true;
  return false;
}

void Utf16Rewriter::Feed(std::string_view chunk, ByteSink& sink) {
  if (chunk.empty()) return;
  size_t at = 0;
  if (holding_) {
    if (InsertsBefore(UnitOf(held_, chunk[0]))) sink.Put(text_);
    sink.Put(std::string_view(&held_, 1));
    holding_ = false;
    at = 1;
  }
  // Starts at 0 even after a held byte: chunk[0], that unit's second half, is still to be written.
  size_t unwritten = 0;
  for (; at + 1 < chunk.size(); at += 2) {
    if (InsertsBefore(UnitOf(chunk[at], chunk[at + 1]))) {
      sink.PutRead(chunk.substr(unwritten, at - unwritten));
      sink.Put(text_);
      unwritten = at;
    }
  }
  // A code unit cut in two waits for its second byte, which decides whether it is a comma.
  if (at < chunk.size()) {
    held_ = chunk[at];
    holding_ = true;
  }
  sink.PutRead(chunk.substr(unwritten, at - unwritten));
}

void Utf16Rewriter::Finish(ByteSink& sink) {
  if (holding_) sink.Put(std::string_view(&held_, 1));
  holding_ = false;
}

}  // namespace precomma
