#ifndef PRECOMMA_TEXT_CHOICE_H_
#define PRECOMMA_TEXT_CHOICE_H_

#include <string>

#include "charset.h"
#include "input_charset.h"
#include "status.h"

namespace precomma {

/// TEXT as the input's own character set writes it, and how that set lays out its lines.
struct Insertion {
  std::string text;
  Layout layout = Layout::kBytes;
};

/// Chooses the bytes of TEXT from the character set that the input shows, or that -e names,
/// and checks the rest of the input against that choice as it streams by, so that a file
/// never comes out in two character sets.
class TextChoice {
 public:
  /// `text` is in the character set `text_charset`; `named` is the one that -e names, or
  /// empty; `fallback` is the system's own for files that are not UTF-8.
  TextChoice(std::string text, std::string text_charset, std::string named, std::string fallback);

  /// What the command line alone shows to be wrong: a character set that -e names and that
  /// is unknown or cannot be served, or a TEXT it cannot hold; empty where nothing is.
  std::string CommandLineError();
  /// Whether the input's bytes beyond a byte-order mark bear on TEXT: they do unless TEXT is
  /// plain ASCII, the same bytes in every ASCII-based set.
  bool examines() const { return !ascii_; }
  /// Chooses from what the first block of the input, called `input`, showed.
  Status Choose(const InputCharset& seen, const std::string& input, Insertion* insertion);
  /// Refuses an input that shows, later on, that the choice was wrong; `at_end` once all of
  /// it was seen.
  Status Check(const InputCharset& seen, const std::string& input, bool at_end) const;

 private:
  /// What the rest of the input must bear out.
  enum class Expectation { kNothing, kUtf8, kNotUtf8 };

  /// Converts TEXT to `charset` for `*insertion`; `system` where the system's set was taken.
  Status Convert(const std::string& charset, bool system, const std::string& input,
                 Insertion* insertion);
  Status Mismatch(const std::string& input, const std::string& found) const;

  std::string text_;
  std::string text_charset_;
  std::string named_;
  std::string fallback_;
  bool ascii_;
  /// TEXT in the set that -e names, once converted.
  Insertion named_text_;
  Expectation expectation_ = Expectation::kNothing;
  /// The set chosen without -e, for messages.
  std::string chosen_;
};

}  // namespace precomma

#endif  // PRECOMMA_TEXT_CHOICE_H_
