#include "charset_guard.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "charset_detector.h"

namespace precomma {

namespace {

using Mark = Utf8Scan::Mark;

/// The bytes that a byte-order mark may take.
constexpr size_t kMarkSize = 4;
/// Characters of several bytes in an input of valid UTF-8 from which on it is taken for
/// UTF-8 whatever -e says: text in another set is not so much valid UTF-8 by chance.
constexpr size_t kCertainUtf8 = 8;

std::string NameOf(Mark mark) {
  switch (mark) {
    case Mark::kUtf8:
      return "UTF-8";
    case Mark::kUtf16Le:
      return "UTF-16LE";
    case Mark::kUtf16Be:
      return "UTF-16BE";
    case Mark::kUtf32Le:
    case Mark::kUtf32Be:
      return "UTF-32";
    case Mark::kNone:
      break;
  }
  return "";
}

/// `detected`: what the detector took the input for, if anything.
Status NotUtf8(const std::string& input, size_t line, const std::string& detected = "") {
  const std::string what = "not UTF-8 (line " + std::to_string(line) + "); ";
  if (!detected.empty() && !IsUtf8(detected)) {
    return Status::Refusal(input, what + "it looks like " + detected + ": add -e " + detected);
  }
  return Status::Refusal(input, what + "name its character set with -e, for example -e SHIFT_JIS");
}

/// Counts the NUL bytes of `bytes` at even and at odd offsets.
void CountNuls(std::string_view bytes, size_t nuls[2]) {
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  for (const void* at = std::memchr(begin, 0, bytes.size()); at != nullptr;) {
    const char* nul = static_cast<const char*>(at);
    ++nuls[(nul - begin) % 2];
    at = std::memchr(nul + 1, 0, static_cast<size_t>(end - nul - 1));
  }
}

}  // namespace

std::string UnservedLayout(std::string_view first_block, size_t* line) {
  for (size_t at = first_block.find('\x1b');
       at != std::string_view::npos && at + 1 < first_block.size();
       at = first_block.find('\x1b', at + 1)) {
    if (first_block[at + 1] == '$' || first_block[at + 1] == '(') {
      *line =
          static_cast<size_t>(std::count(first_block.begin(), first_block.begin() + at, '\n')) + 1;
      return "ISO-2022";
    }
  }
  // ASCII in UTF-16 has a NUL in every other byte; a few NUL bytes elsewhere pass.
  size_t nuls[2] = {0, 0};
  CountNuls(first_block, nuls);
  const size_t enough = std::max<size_t>(2, first_block.size() / 16);
  *line = 1;
  if (nuls[1] >= enough && nuls[0] == 0) return "UTF-16LE";
  if (nuls[0] >= enough && nuls[1] == 0) return "UTF-16BE";
  return {};
}

CharsetGuard::CharsetGuard(std::string text, std::string text_charset, std::string named,
                           std::string fallback)
    : text_(std::move(text)),
      text_charset_(std::move(text_charset)),
      named_(std::move(named)),
      fallback_(std::move(fallback)),
      ascii_(IsAscii(text_)) {
  if (named_.empty()) {
    // TEXT itself is checked now, whatever set the input turns out to take.
    if (!ascii_) command_line_error_ = Recode(text_, text_charset_, "UTF-8").error;
    return;
  }
  const Layout layout = LookUpCharset(named_).layout;
  // Plain UTF-16 takes the byte order of the input's mark, once it is known.
  Recoded recoded = Recode(text_, text_charset_, layout == Layout::kUtf16 ? "UTF-16LE" : named_);
  named_text_ = {std::move(recoded.text), layout};
  command_line_error_ = std::move(recoded.error);
}

CharsetGuard::~CharsetGuard() = default;

Status CharsetGuard::Choose(std::string_view first_block, bool at_end, const std::string& input,
                            Insertion* insertion) {
  if (!command_line_error_.empty()) return Status::Refusal("", command_line_error_);
  scan_.Feed(examines() ? first_block : first_block.substr(0, kMarkSize));
  if (examines() && at_end) scan_.Finish();
  const Mark mark = scan_.mark();
  if (mark == Mark::kUtf32Le || mark == Mark::kUtf32Be) {
    return Status::Refusal(input,
                           "UTF-32 (it starts with a byte-order mark), which precomma cannot "
                           "rewrite; save it as UTF-8 or UTF-16 first");
  }
  if (mark == Mark::kNone) {
    size_t line = 0;
    const std::string layout = UnservedLayout(first_block, &line);
    if (layout == "ISO-2022") {
      return Status::Refusal(input, "ISO-2022 (line " + std::to_string(line) +
                                        " holds an escape sequence), where a comma may be part "
                                        "of another character; convert it to UTF-8 first");
    }
    if (!layout.empty() && (named_.empty() || named_text_.layout == Layout::kBytes)) {
      return Status::Refusal(input, layout +
                                        " without a byte-order mark (every other byte is NUL); "
                                        "name it with -e " +
                                        layout);
    }
  }
  Status chosen = named_.empty() ? ChooseFromInput(first_block, input, insertion)
                                 : ChooseNamed(input, insertion);
  if (!chosen.ok()) return chosen;
  if (decoder_) decoder_->Feed(first_block, at_end);
  return Check(input, at_end);
}

Status CharsetGuard::ChooseNamed(const std::string& input, Insertion* insertion) {
  const Mark mark = scan_.mark();
  const bool utf16 = mark == Mark::kUtf16Le || mark == Mark::kUtf16Be;
  const Layout marked = mark == Mark::kUtf16Le ? Layout::kUtf16Le : Layout::kUtf16Be;
  const std::string by_mark = NameOf(mark) + " (it starts with a byte-order mark)";
  *insertion = named_text_;
  if (insertion->layout == Layout::kUtf16) {
    if (!utf16) {
      return Status::Refusal(input,
                             "without a byte-order mark to tell the byte order of UTF-16; "
                             "name it with -e UTF-16LE or -e UTF-16BE");
    }
    return Convert(NameOf(mark), false, input, insertion);
  }
  // A byte-order mark is certain evidence; anything less leaves -e its say.
  if (utf16 && insertion->layout != marked) return Mismatch(input, by_mark);
  if (mark == Mark::kUtf8 &&
      (insertion->layout != Layout::kBytes || (!ascii_ && !IsUtf8(named_)))) {
    return Mismatch(input, by_mark);
  }
  if (insertion->layout == Layout::kBytes && !ascii_) {
    expectation_ = IsUtf8(named_) ? Expectation::kUtf8 : Expectation::kNotUtf8;
    if (!IsUtf8(named_)) Decode(named_);
  }
  return {};
}

Status CharsetGuard::ChooseFromInput(std::string_view first_block, const std::string& input,
                                     Insertion* insertion) {
  const Mark mark = scan_.mark();
  if (mark == Mark::kUtf16Le || mark == Mark::kUtf16Be) {
    return Convert(NameOf(mark), false, input, insertion);
  }
  if (ascii_) {
    *insertion = {text_, Layout::kBytes};
    return {};
  }
  if (mark == Mark::kUtf8 || (scan_.invalid_line() == 0 && scan_.multibyte_line() != 0)) {
    expectation_ = Expectation::kUtf8;
    return Convert("UTF-8", false, input, insertion);
  }
  if (IsUtf8(fallback_)) {
    if (scan_.invalid_line() != 0) {
      return NotUtf8(input, scan_.invalid_line(), DetectCharset(first_block));
    }
    // Plain ASCII so far: UTF-8, which the rest must bear out.
    expectation_ = Expectation::kUtf8;
    return Convert(fallback_, true, input, insertion);
  }
  // The system's set, which every byte must decode in; and, where the input was plain ASCII
  // so far, not UTF-8 later on. Two sets may both decode it: the detector tells them apart.
  if (scan_.invalid_line() == 0) {
    expectation_ = Expectation::kNotUtf8;
  } else if (const std::string detected = DetectCharset(first_block);
             !detected.empty() && !IsUtf8(detected) && DiffersInLayout(detected, fallback_)) {
    return Status::Refusal(input, "it looks like " + detected + ", not " + Described(fallback_) +
                                      ", the system's character set: add -e " + detected);
  }
  Decode(fallback_);
  return Convert(fallback_, true, input, insertion);
}

Status CharsetGuard::Observe(std::string_view chunk, bool at_end, const std::string& input) {
  // Once the choice needs nothing borne out, as for UTF-16 by its mark, the rest goes unread.
  if (expectation_ == Expectation::kNothing && !decoder_) return {};
  scan_.Feed(chunk);
  if (at_end) scan_.Finish();
  if (decoder_) decoder_->Feed(chunk, at_end);
  return Check(input, at_end);
}

void CharsetGuard::Decode(const std::string& charset) {
  decoder_ = std::make_unique<StreamDecoder>(LookUpCharset(charset));
  decoded_charset_ = charset;
}

Status CharsetGuard::Check(const std::string& input, bool at_end) const {
  const bool utf8_so_far = scan_.invalid_line() == 0 && scan_.multibyte_line() != 0;
  const auto utf8_found = [this] {
    return "UTF-8 (line " + std::to_string(scan_.multibyte_line()) +
           " holds a character of several bytes)";
  };
  if (expectation_ == Expectation::kUtf8 && scan_.invalid_line() != 0) {
    return NotUtf8(input, scan_.invalid_line());
  }
  if (decoder_ && decoder_->invalid_line() != 0) {
    if (utf8_so_far) return Mismatch(input, utf8_found());
    const bool system = named_.empty();
    return Status::Refusal(
        input, "not " + Described(decoded_charset_) +
                   (system ? ", the system's character set" : "") + " (line " +
                   std::to_string(decoder_->invalid_line()) +
                   "); name its character set with -e, for example -e " +
                   (IsUtf8(decoded_charset_) || LookUpCharset(decoded_charset_).code_page != 932
                        ? "SHIFT_JIS"
                        : "EUC-JP"));
  }
  // -e stands against a few characters that happen to be valid UTF-8, not against many.
  if (expectation_ == Expectation::kNotUtf8 && at_end && utf8_so_far &&
      (named_.empty() || scan_.multibyte_count() >= kCertainUtf8)) {
    return Mismatch(input, utf8_found());
  }
  return {};
}

Status CharsetGuard::Convert(const std::string& charset, bool system, const std::string& input,
                             Insertion* insertion) {
  chosen_ = charset;
  Recoded recoded = Recode(text_, text_charset_, charset);
  if (!recoded.error.empty()) {
    if (system) {
      // An input already seen not to be UTF-8 is pointed to a legacy set instead.
      const bool not_utf8 = scan_.invalid_line() != 0;
      const bool japanese = LookUpCharset(charset).code_page == 932;
      recoded.error += ", the system's character set; if " + input +
                       " is in another, name it with -e, for example -e " +
                       (!not_utf8  ? "UTF-8"
                        : japanese ? "EUC-JP"
                                   : "SHIFT_JIS");
    }
    return Status::Refusal("", recoded.error);
  }
  *insertion = {std::move(recoded.text), LookUpCharset(charset).layout};
  return {};
}

Status CharsetGuard::Mismatch(const std::string& input, const std::string& found) const {
  if (!named_.empty()) {
    return Status::Refusal(input, found + ", not " + Described(named_) +
                                      "; leave out -e to write TEXT in the file's own");
  }
  return Status::Refusal(input, found + ", not " + Described(chosen_) +
                                    " as its first lines suggested; name its character set "
                                    "with -e, for example -e UTF-8");
}

}  // namespace precomma
