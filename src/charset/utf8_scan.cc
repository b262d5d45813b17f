#include "charset/utf8_scan.h"

#include <algorithm>

namespace precomma {

std::pair<char32_t, size_t> CodePointAt(std::string_view utf8) {
  const auto lead = static_cast<unsigned char>(utf8[0]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length && k < utf8.size(); ++k) {
    code = code << 6 | (static_cast<unsigned char>(utf8[k]) & 0x3F);
  }
  return {code, length};
}

namespace {

/// Whether `byte` continues a UTF-8 character rather than starting one.
bool Continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

Utf8Scan::Utf8Scan(Utf8VectorCheck vectors) : vectors_(vectors) {}

void Utf8Scan::Feed(std::string_view chunk) {
  if (head_.size() < 4) head_.append(chunk.substr(0, 4 - head_.size()));
  // In pieces, so that a legacy file's first line ends the scan, not its first MiB.
  constexpr size_t kPiece = 1 << 14;
  for (size_t at = 0; at < chunk.size() && invalid_line_ == 0; at += kPiece) {
    FeedPiece(chunk.substr(at, kPiece));
  }
}

void Utf8Scan::FeedPiece(std::string_view chunk) {
  // Past the first invalid byte there is nothing more to learn.
  size_t at = 0;
  while (needed_ > 0 && at < chunk.size() && invalid_line_ == 0) {
    at = CheckBytes(chunk, at, at + 1);
  }
  if (invalid_line_ != 0) return;
  if (vectors_ != nullptr) at = CheckBlocks(chunk, at);
  CheckBytes(chunk, at, chunk.size());
}

size_t Utf8Scan::CheckBlocks(std::string_view chunk, size_t at) {
  const size_t end = at + (chunk.size() - at) / kUtf8VectorBlock * kUtf8VectorBlock;
  size_t lines = 0;
  size_t multibyte = 0;
  // Where the blocks are not valid, the bytes are checked one at a time to find the line.
  if (end == at || !vectors_(chunk.data() + at, end - at, &lines, &multibyte)) return at;
  multibyte_count_ += multibyte;
  if (multibyte != 0 && multibyte_line_ == 0) {
    const char* first = std::find_if(chunk.data() + at, chunk.data() + end,
                                     [](char byte) { return (byte & 0x80) != 0; });
    multibyte_line_ = lines_ + static_cast<size_t>(std::count(chunk.data() + at, first, '\n')) + 1;
  }
  lines_ += lines;
  // A character cut short at the end is finished one byte at a time, with the next chunk.
  size_t start = end;
  while (start > at && end - start < 3 && Continues(chunk[start - 1])) --start;
  if (start > at && static_cast<unsigned char>(chunk[start - 1]) >= 0xC0) {
    --multibyte_count_;  // counted again then
    return start - 1;
  }
  return end;
}

size_t Utf8Scan::CheckBytes(std::string_view chunk, size_t at, size_t end) {
  for (; at < end; ++at) {
    const auto byte = static_cast<unsigned char>(chunk[at]);
    if (needed_ > 0) {
      if (byte < low_ || byte > high_) {
        Invalid();
        return end;
      }
      --needed_;
      low_ = 0x80;
      high_ = 0xBF;
      continue;
    }
    if (byte < 0x80) {
      if (byte == '\n') ++lines_;
      continue;
    }
    if (multibyte_line_ == 0) multibyte_line_ = lines_ + 1;
    ++multibyte_count_;
    // The well-formed sequences: no overlong forms, surrogates, or code points past U+10FFFF.
    if (byte >= 0xC2 && byte <= 0xDF) {
      needed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      needed_ = 2;
      if (byte == 0xE0) low_ = 0xA0;
      if (byte == 0xED) high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      needed_ = 3;
      if (byte == 0xF0) low_ = 0x90;
      if (byte == 0xF4) high_ = 0x8F;
    } else {
      Invalid();
      return end;
    }
  }
  return at;
}

void Utf8Scan::Invalid() { invalid_line_ = lines_ + 1; }

void Utf8Scan::Finish() {
  if (needed_ > 0 && invalid_line_ == 0) Invalid();
}

Utf8Scan::Mark Utf8Scan::mark() const {
  const std::string_view head = head_;
  if (head.starts_with("\xEF\xBB\xBF")) return Mark::kUtf8;
  if (head.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return Mark::kUtf32Le;
  if (head.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return Mark::kUtf32Be;
  if (head.starts_with("\xFF\xFE")) return Mark::kUtf16Le;
  if (head.starts_with("\xFE\xFF")) return Mark::kUtf16Be;
  return Mark::kNone;
}

}  // namespace precomma
