#include "rewrite/suffix_check.h"

#include <algorithm>
#include <cstring>

namespace precomma {

SuffixCheck::SuffixCheck(std::string_view text, size_t unit, bool big_endian)
    : text_(text), unit_(unit), big_endian_(big_endian), done_(text.empty()) {}

unsigned SuffixCheck::UnitOf(std::string_view bytes) const {
  const auto a = static_cast<unsigned char>(bytes[0]);
  if (unit_ == 1) return a;
  const auto b = static_cast<unsigned char>(bytes[1]);
  return big_endian_ ? (a << 8 | b) : (b << 8 | a);
}

void SuffixCheck::KeepEnd(std::string_view field) {
  // Only the end as long as the text is copied: a line without a comma may be a whole chunk.
  tail_.append(field.substr(field.size() - std::min(field.size(), text_.size())));
  if (tail_.size() > text_.size()) tail_.erase(0, tail_.size() - text_.size());
}

void SuffixCheck::Feed(std::string_view chunk) {
  if (done_ || chunk.empty()) return;
  if (unit_ == 1) return FeedBytes(chunk);
  if (held_.empty()) return FeedUnits(chunk);
  // A unit cut in two, rare: chunks are read in even sizes.
  std::string joined = std::move(held_);
  held_.clear();
  joined.append(chunk);
  FeedUnits(joined);
}

void SuffixCheck::Judge(std::string_view chunk, size_t field_start, size_t comma) {
  // An entry without an alias shows no earlier run.
  if (last_unit_ == '=') return;
  std::string_view field = chunk.substr(field_start, comma - field_start);
  std::string joined;
  if (field.size() < text_.size() && !tail_.empty()) {
    joined = tail_;
    joined.append(field);
    field = joined;
  }
  if (field.ends_with(text_)) {
    seen_ = true;
  } else {
    done_ = true;
  }
}

void SuffixCheck::FeedUnits(std::string_view chunk) {
  size_t field_start = 0;
  size_t at = 0;
  for (; at + unit_ <= chunk.size(); at += unit_) {
    const unsigned unit = UnitOf(chunk.substr(at));
    if (unit == '\n') {
      before_comma_ = true;
      last_unit_ = '\n';
      tail_.clear();
      field_start = at + unit_;
      continue;
    }
    if (!before_comma_) continue;
    if (unit == ',') {
      before_comma_ = false;
      Judge(chunk, field_start, at);
      if (done_) return;
      continue;
    }
    last_unit_ = unit;
  }
  held_.assign(chunk.substr(at));
  if (!before_comma_) return;
  // The field goes on in the next chunk: its end so far, as long as the text.
  KeepEnd(chunk.substr(field_start, at - field_start));
}

}  // namespace precomma

namespace precomma {

size_t SuffixCheck::FieldStart(std::string_view chunk, size_t from, size_t end) const {
  // Only the text's length before `end` matters: a line end further back leaves it whole.
  const size_t window = std::max(from, end - std::min(end, text_.size() + 1));
  for (size_t at = end; at > window; --at) {
    if (chunk[at - 1] == '\n') return at;
  }
  return std::string_view::npos;
}

void SuffixCheck::FeedBytes(std::string_view chunk) {
  // As fast as memchr: a file without commas, or a line of any length, is one search.
  size_t at = 0;
  while (at < chunk.size() && !done_) {
    if (!before_comma_) {
      const void* end = std::memchr(chunk.data() + at, '\n', chunk.size() - at);
      if (end == nullptr) return;
      at = static_cast<size_t>(static_cast<const char*>(end) - chunk.data()) + 1;
      before_comma_ = true;
      tail_.clear();
      continue;
    }
    const void* found = std::memchr(chunk.data() + at, ',', chunk.size() - at);
    const size_t comma = found == nullptr
                             ? chunk.size()
                             : static_cast<size_t>(static_cast<const char*>(found) - chunk.data());
    if (const size_t start = FieldStart(chunk, at, comma); start != std::string_view::npos) {
      tail_.clear();
      at = start;
    }
    if (found == nullptr) {
      // The field goes on in the next chunk: its end so far, as long as the text.
      KeepEnd(chunk.substr(at));
      return;
    }
    before_comma_ = false;
    last_unit_ = comma > at      ? static_cast<unsigned char>(chunk[comma - 1])
                 : tail_.empty() ? '\n'
                                 : static_cast<unsigned char>(tail_.back());
    Judge(chunk, at, comma);
    at = comma + 1;
  }
}

}  // namespace precomma
