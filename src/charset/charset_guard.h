#ifndef PRECOMMA_CHARSET_GUARD_H_
#define PRECOMMA_CHARSET_GUARD_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "charset/charset.h"
#include "charset/charset_choice.h"
#include "charset/utf8_scan.h"
#include "common/status.h"

namespace precomma {

/// TEXT as the input's own character set writes it, and how that set lays out its lines.
struct Insertion {
  std::string text;
  Layout layout = Layout::kBytes;
};

/// Chooses the bytes of TEXT from the character set that the input shows, or that -e names,
/// and watches the rest of the input as it streams by, so that a file never comes out in two
/// character sets.
class CharsetGuard {
 public:
  /// A guard for `text`, in the character set `text_charset`; `named` is the one that -e
  /// names, or empty; `fallback` is the system's own for files that are not UTF-8. Refuses
  /// what the command line alone shows to be wrong: a character set that -e names and that
  /// is unknown or cannot be served, or a TEXT that is not valid or that it cannot hold.
  static StatusOr<std::unique_ptr<CharsetGuard>> Make(std::string text, std::string text_charset,
                                                      std::string named, std::string fallback);
  CharsetGuard(const CharsetGuard&) = delete;
  CharsetGuard& operator=(const CharsetGuard&) = delete;
  ~CharsetGuard();
  /// Takes the program as called and the arguments as typed, in UTF-8 and quoted, for advice
  /// to show whole; `with_text` gives them with another TEXT, given in UTF-8.
  void SetCommand(std::string program, std::string command, CommandWithText with_text) {
    program_ = std::move(program);
    command_ = std::move(command);
    command_with_text_ = std::move(with_text);
  }
  /// Chooses from the first block of the input, which is all of it where `at_end`, before
  /// any file is made; refuses what the command line or the block shows to be wrong.
  StatusOr<Insertion> Choose(std::string_view first_block, bool at_end, const std::string& input);
  /// The sets that Choose() would advise or list, for the user to choose, in refusing the input
  /// whose first block, all of it where `at_end`, is `first_block`; none where it would not.
  CharsetOffers Offered(std::string_view first_block, bool at_end, const std::string& input) const;
  /// Takes each later chunk of the input, `at_end` with the last; refuses an input that shows
  /// that the choice was wrong.
  [[nodiscard]] Status Observe(std::string_view chunk, bool at_end, const std::string& input);

 private:
  CharsetGuard(std::string text, std::string text_charset, std::string named, std::string fallback);
  /// Whether the input's bytes beyond its first block's layout bear on TEXT: they do unless
  /// TEXT is plain ASCII, the same bytes in every ASCII-based set.
  bool examines() const { return !ascii_; }
  Request MakeRequest(const std::string& input) const;
  /// Carries out `decision` for the input, whose first bytes are `first_block`, which the
  /// choice has all decoded in the set taken where `decoded`.
  Status Take(const Decision& decision, bool decoded, std::string_view first_block, bool at_end,
              const std::string& input, Insertion* insertion);
  /// Makes the choice again on the first chunk that is not plain ASCII.
  Status Reconsider(std::string_view chunk, bool at_end, const std::string& input);
  /// Converts TEXT to `charset` for `*insertion`; `advice` follows where it cannot be.
  Status Convert(const std::string& charset, const std::string& advice, Insertion* insertion);
  /// Starts the decoder that has every byte of the input from line `lines_before` on decoded
  /// in `charset`, a set of the system's or of -e's that is not UTF-8.
  void StartDecoder(const std::string& charset, size_t lines_before);
  Status Check(std::string_view chunk, bool at_end, const std::string& input) const;
  /// The refusal of an input found not to be what was chosen, with what `chunk` shows.
  Status Contradicted(const std::string& input, const std::string& found, std::string_view chunk,
                      bool at_end) const;
  /// The refusal of `input` for `reason`, in the set that messages go out in.
  Status Refused(const std::string& input, const std::string& reason) const;
  /// What the input was found to be where its valid UTF-8 holds a multibyte character.
  std::string Utf8Found() const;
  Status Mismatch(const std::string& input, const std::string& found) const;

  std::string text_;
  std::string text_charset_;
  /// TEXT in UTF-8, where it is beyond ASCII and -e names no set.
  std::string text_utf8_;
  std::string program_ = "precomma";
  std::string command_;
  CommandWithText command_with_text_;
  std::string named_;
  std::string fallback_;
  bool ascii_;
  /// What Make() refuses, or what kept it from telling.
  Status command_line_error_;
  /// TEXT in the set that -e names, once converted.
  Insertion named_text_;
  Expectation expectation_ = Expectation::kNothing;
  /// The set chosen without -e, for messages.
  std::string chosen_;
  /// Line ends in the input while it is plain ASCII.
  size_t ascii_lines_ = 0;
  /// Whether a chunk after the first block was taken.
  bool past_first_block_ = false;
  /// The characters of valid UTF-8 that the first block held, which the choice weighed.
  size_t utf8_chosen_on_ = 0;
  Utf8Scan scan_;
  /// Where a set other than UTF-8 takes a TEXT beyond ASCII, the decoding of every byte.
  std::unique_ptr<StreamDecoder> decoder_;
  std::string decoded_charset_;
};

}  // namespace precomma

#endif  // PRECOMMA_CHARSET_GUARD_H_
