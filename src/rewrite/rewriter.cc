/*
 * Copies text to a sink chunk by chunk, inserting TEXT before the first comma of each line, for
 * single bytes, for UTF-16, and with the file's name put in where an entry has no alias. Line
 * state outlives a chunk, so a chunk may end anywhere, even inside a code unit. Chunks must be fed
 * in order, and Finish() called after the last, or a held byte is lost.
 */
#include "rewrite/rewriter.h"

#include <algorithm>
#include <cstring>

namespace precomma {

ByteRewriter::ByteRewriter(std::string_view text, CommaScan scan) : text_(text), scan_(scan) {
  // A TEXT too long for the run is not copied there; the scan is handed the full view as well.
  if (text.size() <= sizeof text_run_) std::memcpy(text_run_, text.data(), text.size());
}

void ByteRewriter::Feed(std::string_view chunk, ByteSink& sink) {
  const InsertedText text{text_, text_run_};
  scan_(chunk, sink, text, &state_);
}

Utf16Rewriter::Utf16Rewriter(std::string_view text, bool big_endian)
    : text_(text), big_endian_(big_endian) {}

unsigned Utf16Rewriter::UnitOf(char first, char second) const {
  const auto a = static_cast<unsigned char>(first);
  const auto b = static_cast<unsigned char>(second);
  return big_endian_ ? (a << 8 | b) : (b << 8 | a);
}

// Call once for each unit, in order, since it moves the line state on.
bool Utf16Rewriter::InsertsBefore(unsigned unit) {
  const unsigned before = last_unit_;
  last_unit_ = unit;
  if (state_.before_comma && unit == ',') {
    state_.before_comma = false;
    if (before == '=') state_.CountAliasless(0);
    return true;
  }
  if (unit == '\n') {
    state_.before_comma = true;
    // Counting stops at the first entry without an alias, which keeps its place.
    if (state_.aliasless == 0) ++state_.lines;
  }
  return false;
}

void Utf16Rewriter::Feed(std::string_view chunk, ByteSink& sink) {
  if (chunk.empty()) return;
  size_t at = 0;
  if (holding_) {
    // The held byte is not yet written, so TEXT can still go ahead of a comma that two chunks
    // share.
    if (InsertsBefore(UnitOf(held_, chunk[0]))) sink.Put(text_);
    sink.Put(std::string_view(&held_, 1));
    holding_ = false;
    at = 1;
  }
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

AliasRewriter::AliasRewriter(std::string_view text, size_t unit, bool big_endian)
    : text_(text), unit_(unit), big_endian_(big_endian) {}

unsigned AliasRewriter::UnitOf(std::string_view bytes) const {
  const auto a = static_cast<unsigned char>(bytes[0]);
  if (unit_ == 1) return a;
  const auto b = static_cast<unsigned char>(bytes[1]);
  return big_endian_ ? (a << 8 | b) : (b << 8 | a);
}

bool AliasRewriter::Take(std::string_view bytes) {
  const unsigned unit = UnitOf(bytes);
  const unsigned before = last_unit_;
  last_unit_ = unit;
  if (unit == '\n') {
    state_.before_comma = true;
    field_.clear();
    field_whole_ = true;
    return false;
  }
  if (!state_.before_comma) return false;
  if (unit != ',') {
    // Memory stays the same for a line of any length: a name is never so long.
    if (field_.size() + bytes.size() > kLongestName) field_whole_ = false;
    // Once a field is too long, nothing more is added until a newline starts afresh.
    if (field_whole_) field_.append(bytes);
    return false;
  }
  state_.before_comma = false;
  if (before == '=') state_.CountAliasless(0);
  return true;
}

std::string_view AliasRewriter::AliasOfFile() const {
  // Relies on Take() having just accepted the comma: the field must then end with '='. For
  // "dir/a.b.wav=" the slash sets start to 4, the dots set end to 5 and then 7, and "a.b" is left.
  if (last_unit_ != ',' || !field_whole_ || field_.size() < unit_ ||
      UnitOf(std::string_view(field_).substr(field_.size() - unit_)) != '=') {
    return {};
  }
  const std::string_view name = std::string_view(field_).substr(0, field_.size() - unit_);
  size_t start = 0;
  size_t end = name.size();
  for (size_t at = 0; at < name.size(); at += unit_) {
    const unsigned unit = UnitOf(name.substr(at));
    // In some multibyte sets a backslash byte can be the second half of a character, so after a
    // byte of 0x80 or more it is not taken as a folder separator.
    const bool folder =
        unit == '/' || (unit == '\\' &&
                        (unit_ == 2 || at == 0 || static_cast<unsigned char>(name[at - 1]) < 0x80));
    if (folder) {
      start = at + unit_;
      // Forgets a dot in a folder's name: "v1.2/a" gives "a".
      end = name.size();
    } else if (unit == '.') {
      end = at;
    }
  }
  return name.substr(start, end - start);
}

void AliasRewriter::Insert(ByteSink& sink) {
  // An empty view may have no bytes to point at, which a copy must not be given.
  if (const std::string_view alias = AliasOfFile(); !alias.empty()) sink.Put(alias);
  sink.Put(text_);
  field_.clear();
}

void AliasRewriter::Feed(std::string_view chunk, ByteSink& sink) {
  size_t at = 0;
  size_t unwritten = 0;
  if (!held_.empty()) {
    // The unit cut in two is finished by the chunk's first byte.
    const size_t rest = std::min(unit_ - held_.size(), chunk.size());
    held_.append(chunk.substr(0, rest));
    // The chunk was too short to complete the unit, and its bytes are now held.
    if (held_.size() < unit_) return;
    if (Take(held_)) Insert(sink);
    // Writes just the bytes held from before; the rest of the unit is still in this chunk, and
    // goes out with it because `unwritten` stays 0.
    sink.Put(std::string_view(held_).substr(0, held_.size() - rest));
    held_.clear();
    at = rest;
  }
  for (; at + unit_ <= chunk.size(); at += unit_) {
    if (!Take(chunk.substr(at, unit_))) continue;
    sink.PutRead(chunk.substr(unwritten, at - unwritten));
    Insert(sink);
    unwritten = at;
  }
  sink.PutRead(chunk.substr(unwritten, at - unwritten));
  // Empty for single bytes; for UTF-16, at most one byte.
  held_.assign(chunk.substr(at));
}

void AliasRewriter::Finish(ByteSink& sink) {
  // A trailing odd byte of UTF-16 passes unchanged.
  sink.Put(held_);
  held_.clear();
}

}  // namespace precomma
