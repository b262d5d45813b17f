#include "charset/charset_guard.h"

#include <algorithm>
#include <utility>

#include "common/messages.h"

namespace precomma {

namespace {

/// The bytes that a byte-order mark may take.
constexpr size_t kMarkSize = 4;

/// Whether the choice decoded every byte in `charset` already, through the same converter.
bool Decoded(const Evidence& evidence, const std::string& charset) {
  // Looking a name up may open a converter: a TEXT of plain ASCII reads in no set.
  if (evidence.readings.empty()) return false;
  const std::string converter = LookUpCharset(charset).iconv;
  return std::any_of(evidence.readings.begin(), evidence.readings.end(), [&](const Reading& r) {
    return r.decoded && LookUpCharset(r.charset).iconv == converter;
  });
}

}  // namespace

CharsetGuard::CharsetGuard(std::string text, std::string text_charset, std::string named,
                           std::string fallback)
    : text_(std::move(text)),
      text_charset_(std::move(text_charset)),
      named_(std::move(named)),
      fallback_(std::move(fallback)),
      ascii_(IsAscii(text_)) {
  if (named_.empty()) {
    // TEXT itself is checked now, whatever set the input turns out to take.
    if (!ascii_) {
      StatusOr<std::string> checked = Recode(text_, text_charset_, "UTF-8");
      if (checked.ok()) {
        text_utf8_ = std::move(*checked);
      } else {
        command_line_error_ = checked.status();
      }
    }
    return;
  }
  const Layout layout = LookUpCharset(named_).layout;
  // Plain UTF-16 takes the byte order of the input's mark, once it is known.
  StatusOr<std::string> recoded =
      Recode(text_, text_charset_, layout == Layout::kUtf16 ? "UTF-16LE" : named_);
  if (recoded.ok()) {
    named_text_ = {std::move(*recoded), layout};
  } else {
    command_line_error_ = recoded.status();
  }
}

StatusOr<std::unique_ptr<CharsetGuard>> CharsetGuard::Make(std::string text,
                                                           std::string text_charset,
                                                           std::string named,
                                                           std::string fallback) {
  std::unique_ptr<CharsetGuard> guard(new CharsetGuard(std::move(text), std::move(text_charset),
                                                       std::move(named), std::move(fallback)));
  if (!guard->command_line_error_.ok()) return guard->command_line_error_;
  return guard;
}

CharsetGuard::~CharsetGuard() = default;

Request CharsetGuard::MakeRequest(const std::string& input) const {
  return {input, named_, ascii_, fallback_, text_utf8_, program_, command_, command_with_text_};
}

StatusOr<Insertion> CharsetGuard::Choose(std::string_view first_block, bool at_end,
                                         const std::string& input) {
  scan_.Feed(examines() ? first_block : first_block.substr(0, kMarkSize));
  if (examines() && at_end) scan_.Finish();
  // The valid UTF-8 that the choice itself weighed; -e weighs none.
  utf8_chosen_on_ =
      examines() && named_.empty() && scan_.invalid_line() == 0 ? scan_.multibyte_count() : 0;
  // -e needs only the layout: the set it names decodes every byte, and no other reads them.
  const Evidence evidence =
      Examine(first_block, at_end, 0, scan_, examines() && named_.empty(), fallback_);
  if (evidence.error) return Status(input, evidence.error);
  Insertion insertion;
  const Decision decision = Decide(evidence, MakeRequest(input));
  // A set named for bytes that read in it as no text is checked against the others.
  if (!named_.empty() && examines() && decision.refusal.empty() &&
      decision.expectation == Expectation::kDecodes) {
    if (std::string wrong = NamedAgainst(first_block, at_end, MakeRequest(input)); !wrong.empty()) {
      return Refused(input, wrong);
    }
  }
  Status taken =
      Take(decision, Decoded(evidence, decision.charset), first_block, at_end, input, &insertion);
  if (!taken.ok()) return taken;
  return insertion;
}

CharsetOffers CharsetGuard::Offered(std::string_view first_block, bool at_end,
                                    const std::string& input) const {
  // A set that -e names, or a TEXT that every set writes alike, leaves nothing to choose.
  if (!examines() || !named_.empty()) return {};
  Utf8Scan scan;
  scan.Feed(first_block);
  if (at_end) scan.Finish();
  const Evidence evidence = Examine(first_block, at_end, 0, scan, true, fallback_);
  if (evidence.error) return {};
  return Decide(evidence, MakeRequest(input)).offers;
}

Status CharsetGuard::Take(const Decision& decision, bool decoded, std::string_view first_block,
                          bool at_end, const std::string& input, Insertion* insertion) {
  if (!decision.refusal.empty()) return Refused(input, decision.refusal);
  expectation_ = decision.expectation;
  chosen_ = decision.charset;
  if (decision.charset.empty()) {
    *insertion = {text_, Layout::kBytes};
  } else if (!named_.empty() && named_text_.layout != Layout::kUtf16) {
    *insertion = named_text_;
  } else {
    Status converted = Convert(decision.charset, decision.advice, insertion);
    if (!converted.ok()) return converted;
  }
  if (expectation_ == Expectation::kAscii) ascii_lines_ = scan_.line_ends();
  if (expectation_ == Expectation::kDecodes) {
    // What the choice decoded is not decoded again: the decoder starts after the last line
    // end, where a character starts, and so takes a character cut short by the block's end.
    const size_t line_end = decoded ? first_block.rfind('\n') : std::string_view::npos;
    const size_t from = line_end == std::string_view::npos ? 0 : line_end + 1;
    StartDecoder(decision.charset, CountLineEnds(first_block.substr(0, from)));
    if (decoder_->error()) return Status(input, decoder_->error());
    decoder_->Feed(first_block.substr(from), at_end);
  }
  return Check(first_block, at_end, input);
}

Status CharsetGuard::Observe(std::string_view chunk, bool at_end, const std::string& input) {
  // Once the choice needs nothing borne out, as for UTF-16 by its mark, the rest goes unread.
  if (expectation_ == Expectation::kNothing) return {};
  past_first_block_ = true;
  scan_.Feed(chunk);
  if (at_end) scan_.Finish();
  if (expectation_ == Expectation::kAscii) return Reconsider(chunk, at_end, input);
  if (decoder_) decoder_->Feed(chunk, at_end);
  return Check(chunk, at_end, input);
}

Status CharsetGuard::Reconsider(std::string_view chunk, bool at_end, const std::string& input) {
  if (scan_.invalid_line() == 0 && scan_.multibyte_count() == 0) {
    ascii_lines_ = scan_.line_ends();
    return {};
  }
  // The system's set was taken on no evidence but plain ASCII: what follows must show it.
  const Evidence evidence = Examine(chunk, at_end, ascii_lines_, scan_, true, fallback_);
  if (evidence.error) return Status(input, evidence.error);
  const Decision decision = Decide(evidence, MakeRequest(input));
  if (!decision.refusal.empty()) return Refused(input, decision.refusal);
  if (decision.charset != chosen_) return Mismatch(input, Utf8Found());
  expectation_ = decision.expectation;
  StartDecoder(chosen_, ascii_lines_);
  if (decoder_->error()) return Status(input, decoder_->error());
  decoder_->Feed(chunk, at_end);
  return Check(chunk, at_end, input);
}

void CharsetGuard::StartDecoder(const std::string& charset, size_t lines_before) {
  decoder_ = std::make_unique<StreamDecoder>(LookUpCharset(charset), lines_before);
  decoded_charset_ = charset;
}

Status CharsetGuard::Check(std::string_view chunk, bool at_end, const std::string& input) const {
  const bool utf8_so_far = scan_.invalid_line() == 0 && scan_.multibyte_line() != 0;
  if (expectation_ == Expectation::kUtf8 && scan_.invalid_line() != 0) {
    if (scan_.multibyte_count() >= kCertainUtf8) {
      return Status::Refusal(input, TwoSets(scan_.multibyte_line(), scan_.invalid_line()));
    }
    return Contradicted(input, Format(_("not UTF-8 (line %s)"), scan_.invalid_line()), chunk,
                        at_end);
  }
  if (decoder_ && decoder_->invalid_line() != 0) {
    if (utf8_so_far) return Mismatch(input, Utf8Found());
    const std::string found = named_.empty()
                                  // TRANSLATORS: %1$s is a character set, %2$s the first line
                                  // that does not read in it.
                                  ? Format(_("not %1$s, the system's character set (line %2$s)"),
                                           Described(decoded_charset_), decoder_->invalid_line())
                                  // TRANSLATORS: %1$s is a character set, %2$s the first line
                                  // that does not read in it.
                                  : Format(_("not %1$s (line %2$s)"), Described(decoded_charset_),
                                           decoder_->invalid_line());
    return Contradicted(input, found, chunk, at_end);
  }
  // A choice stands against the valid UTF-8 that it weighed, and against a few characters
  // more that happen to be valid UTF-8, not against many.
  if (expectation_ == Expectation::kDecodes && at_end && utf8_so_far &&
      scan_.multibyte_count() >= utf8_chosen_on_ + kCertainUtf8) {
    return Mismatch(input, Utf8Found());
  }
  return {};
}

Status CharsetGuard::Contradicted(const std::string& input, const std::string& found,
                                  std::string_view chunk, bool at_end) const {
  // A character cut short by the end shows up only once the input is all read.
  if (chunk.empty()) {
    // TRANSLATORS: %s is what was found, as "not UTF-8 (line 3)".
    return Status::Refusal(input, Format(_("%s; name its character set with -e"), found));
  }
  Evidence evidence;
  ExamineLegacy(chunk, at_end, 0, fallback_, &evidence);
  if (evidence.error) return Status(input, evidence.error);
  // Lines are counted only as far as the choice needs: past the first block, which line
  // this is, is not known.
  if (past_first_block_) evidence.other_line = 0;
  return Refused(input, Contradiction(found, evidence, MakeRequest(input)));
}

Status CharsetGuard::Convert(const std::string& charset, const std::string& advice,
                             Insertion* insertion) {
  StatusOr<std::string> recoded = Recode(text_, text_charset_, charset);
  if (!recoded.ok()) {
    if (advice.empty()) return recoded.status();
    return Status(recoded.status()).Noted(advice);
  }
  *insertion = {std::move(*recoded), LookUpCharset(charset).layout};
  return {};
}

Status CharsetGuard::Refused(const std::string& input, const std::string& reason) const {
  // The lines shown as they read are UTF-8; the messages go out in the locale's set.
  return Status::Refusal(input, ForMessage(reason, text_charset_));
}

std::string CharsetGuard::Utf8Found() const {
  return Format(_("UTF-8 (line %s holds a character of several bytes)"), scan_.multibyte_line());
}

Status CharsetGuard::Mismatch(const std::string& input, const std::string& found) const {
  if (!named_.empty()) return Status::Refusal(input, NotNamed(found, named_));
  // TRANSLATORS: %1$s is the set found and why, %2$s the set that the first lines suggested.
  return Status::Refusal(input, Format(_("%1$s, not %2$s as its first lines suggested; if it is "
                                         "UTF-8 throughout, add -e UTF-8"),
                                       found, Described(chosen_)));
}

}  // namespace precomma
