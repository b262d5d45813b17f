#include "rewrite/suffix_check.h"

namespace precomma {

SuffixCheck::SuffixCheck(std::string_view text, size_t unit, bool big_endian)
    : text_(text), unit_(unit), big_endian_(big_endian), done_(text.empty()) {}

unsigned SuffixCheck::UnitOf(std::string_view bytes) const {
  const auto a = static_cast<unsigned char>(bytes[0]);
  if (unit_ == 1) return a;
  const auto b = static_cast<unsigned char>(bytes[1]);
  return big_endian_ ? (a << 8 | b) : (b << 8 | a);
}

void SuffixCheck::Feed(std::string_view chunk) {
  if (done_ || chunk.empty()) return;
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
  tail_.append(chunk.substr(field_start, at - field_start));
  if (tail_.size() > text_.size()) tail_.erase(0, tail_.size() - text_.size());
}

}  // namespace precomma
