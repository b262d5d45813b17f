/*
 * Settles which character set TEXT is written in and refuses an input that contradicts the choice.
 * With -e, CommandLineError() has to run before Choose(), because it fills named_text_, which
 * Choose() copies. Choose() works from the first block and records in expectation_ what later
 * blocks must bear out; Check() holds the scan's state against that. chosen_ serves only the
 * message of Mismatch() when no -e was given.
 */
#include "text_choice.h"

#include <utility>

namespace precomma {

namespace {

using Mark = InputCharset::Mark;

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

Status NotUtf8(const std::string& input, size_t line) {
  return Status::Refusal(input, "not UTF-8 (line " + std::to_string(line) +
                                    "); name its character set with -e, for example -e SHIFT_JIS");
}

}  // namespace

// ascii_ is computed from the member text_, as the parameter has been moved from by then; text_
// must stay declared before ascii_.
TextChoice::TextChoice(std::string text, std::string text_charset, std::string named,
                       std::string fallback)
    : text_(std::move(text)),
      text_charset_(std::move(text_charset)),
      named_(std::move(named)),
      fallback_(std::move(fallback)),
      ascii_(IsAscii(text_)) {}

std::string TextChoice::CommandLineError() {
  if (named_.empty()) return {};
  const Layout layout = LookUpCharset(named_).layout;
  // Plain UTF-16 takes the byte order of the input's mark, once it is known.
  Recoded recoded = Recode(text_, text_charset_, layout == Layout::kUtf16 ? "UTF-16LE" : named_);
  // Stored even when the recoding failed, so the returned error has to be acted on before
  // Choose().
  named_text_ = {std::move(recoded.text), layout};
  return recoded.error;
}

Status TextChoice::Choose(const InputCharset& seen, const std::string& input,
                          Insertion* insertion) {
  const Mark mark = seen.mark();
  if (mark == Mark::kUtf32Le || mark == Mark::kUtf32Be) {
    return Status::Refusal(input,
                           "UTF-32 (it starts with a byte-order mark), which precomma cannot "
                           "rewrite; save it as UTF-8 or UTF-16 first");
  }
  const bool utf16 = mark == Mark::kUtf16Le || mark == Mark::kUtf16Be;
  // Means something only where utf16 is true; every other mark also yields kUtf16Be here.
  const Layout marked = mark == Mark::kUtf16Le ? Layout::kUtf16Le : Layout::kUtf16Be;
  const std::string by_mark = NameOf(mark) + " (it starts with a byte-order mark)";
  if (!named_.empty()) {
    *insertion = named_text_;
    // named_text_ holds only a trial in UTF-16LE, so TEXT is converted again in the order of the
    // mark: after FE FF, to UTF-16BE.
    if (insertion->layout == Layout::kUtf16) {
      if (!utf16) {
        return Status::Refusal(input,
                               "without a byte-order mark to tell the byte order of UTF-16; "
                               "name it with -e UTF-16LE or -e UTF-16BE");
      }
      return Convert(NameOf(mark), false, input, insertion);
    }
    if (utf16 && insertion->layout != marked) return Mismatch(input, by_mark);
    // ASCII TEXT passes under any byte-based set, as its bytes are the same in UTF-8.
    if (mark == Mark::kUtf8 &&
        (insertion->layout != Layout::kBytes || (!ascii_ && !IsUtf8(named_)))) {
      return Mismatch(input, by_mark);
    }
    if (insertion->layout == Layout::kBytes && !ascii_) {
      expectation_ = IsUtf8(named_) ? Expectation::kUtf8 : Expectation::kNotUtf8;
    }
    return Check(seen, input, false);
  }
  // expectation_ stays kNothing: FF and FE are never valid in UTF-8, so the mark itself would fail
  // a check for it.
  if (utf16) return Convert(NameOf(mark), false, input, insertion);
  if (ascii_) {
    *insertion = {text_, Layout::kBytes};
    return {};
  }
  // A UTF-8 mark decides even where the block holds an invalid byte; that is left to Check(),
  // which this path does not call.
  if (mark == Mark::kUtf8 || (seen.invalid_line() == 0 && seen.multibyte_line() != 0)) {
    expectation_ = Expectation::kUtf8;
    return Convert("UTF-8", false, input, insertion);
  }
  if (seen.invalid_line() != 0) {
    if (IsUtf8(fallback_)) return NotUtf8(input, seen.invalid_line());
    // Certainly not UTF-8: nothing later can say otherwise.
    return Convert(fallback_, true, input, insertion);
  }
  // Plain ASCII so far: the system's character set, which the rest must bear out.
  expectation_ = IsUtf8(fallback_) ? Expectation::kUtf8 : Expectation::kNotUtf8;
  return Convert(fallback_, true, input, insertion);
}

Status TextChoice::Check(const InputCharset& seen, const std::string& input, bool at_end) const {
  if (expectation_ == Expectation::kUtf8 && seen.invalid_line() != 0) {
    return NotUtf8(input, seen.invalid_line());
  }
  if (expectation_ == Expectation::kNotUtf8 && at_end && seen.invalid_line() == 0 &&
      seen.multibyte_line() != 0) {
    return Mismatch(input, "UTF-8 (line " + std::to_string(seen.multibyte_line()) +
                               " holds a character of several bytes)");
  }
  return {};
}

Status TextChoice::Convert(const std::string& charset, bool system, const std::string& input,
                           Insertion* insertion) {
  // Set before converting, so that a later Mismatch() can name it.
  chosen_ = charset;
  Recoded recoded = Recode(text_, text_charset_, charset);
  if (!recoded.error.empty()) {
    if (system) {
      recoded.error += ", the system's character set; if " + input +
                       " is in another, name it with -e, for example -e UTF-8";
    }
    return Status::Refusal("", recoded.error);
  }
  *insertion = {std::move(recoded.text), LookUpCharset(charset).layout};
  return {};
}

Status TextChoice::Mismatch(const std::string& input, const std::string& found) const {
  // The advice depends on who chose: drop -e if it named the set, add it if the set was inferred.
  if (!named_.empty()) {
    return Status::Refusal(input, found + ", not " + Described(named_) +
                                      "; leave out -e to write TEXT in the file's own");
  }
  return Status::Refusal(input, found + ", not " + Described(chosen_) +
                                    " as its first lines suggested; name its character set "
                                    "with -e, for example -e UTF-8");
}

}  // namespace precomma
