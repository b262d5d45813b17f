#ifndef PRECOMMA_CHARSET_CHOICE_H_
#define PRECOMMA_CHARSET_CHOICE_H_

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "charset/language_model.h"
#include "charset/utf8_scan.h"

namespace precomma {

/// The legacy character sets that a refusal says an input decodes in, where it does.
inline constexpr std::string_view kCommonLegacySets[] = {"SHIFT_JIS", "EUC-JP", "GBK",
                                                         "BIG5",      "CP949",  "WINDOWS-1252"};

/// Multibyte characters of valid UTF-8 from which on it is taken for UTF-8 whatever -e says,
/// and for a file in two sets: legacy text is not so much valid UTF-8 by chance.
inline constexpr size_t kCertainUtf8 = 8;

/// The chance of damage that a choice may take: a set is taken, or advised alone, where the
/// others that would come to something else are together less likely than this.
inline constexpr double kDamageRisk = 1e-4;
/// A set at least this likely is shown in a refusal, for the user to choose among.
inline constexpr double kShownChance = 1e-3;

/// The bytes of an input read in a character set that decodes them all.
struct Reading {
  std::string charset;
  /// The log of how likely the lines beyond ASCII are as bank text of each language, in the
  /// order of Language; for a language none of the set's banks are in, nothing.
  std::array<double, kLanguages> log_likelihoods{};
  /// The characters beyond ASCII weighed.
  size_t characters = 0;
  /// The mean log of their likelihood in the language that reads them best, untempered: low
  /// for bytes that are no text in the set.
  double log_per_character = 0;
  /// The first line beyond ASCII as it reads in the set, in UTF-8, for the user to choose by.
  std::string line;
  /// The lines beyond ASCII as they read in the set, in UTF-8: two sets that read them alike
  /// are told apart by nothing in the bytes.
  std::string text;
  /// Whether every byte was decoded, not only the lines read: it is for a reading that is text.
  bool decoded = false;
};

/// What some bytes of an input show of its character set, looked at once.
struct Evidence {
  /// Whether the bytes are the whole input.
  bool whole = false;
  /// How many bytes there are.
  size_t size = 0;
  Utf8Scan::Mark mark = Utf8Scan::Mark::kNone;
  /// The line of the first escape sequence of ISO-2022; 0 where there is none.
  size_t escape_line = 0;
  /// "UTF-16LE" or "UTF-16BE" where NUL bytes show UTF-16 without a mark; empty otherwise.
  std::string unmarked_utf16;

  /// Whether the rest was looked at: it is, for a TEXT beyond ASCII.
  bool examined = false;
  /// Whether every byte is ASCII.
  bool ascii = true;
  /// The first line that is not UTF-8; 0 where every line is.
  size_t invalid_line = 0;
  /// The first line of valid UTF-8 with a multibyte character; 0 where there is none.
  size_t utf8_line = 0;
  /// The multibyte characters in the lines that are valid UTF-8.
  size_t utf8_characters = 0;
  /// The lines beyond ASCII that are valid UTF-8, and those that are not.
  size_t utf8_lines = 0;
  size_t other_lines = 0;
  /// The first line beyond ASCII; 0 where there is none, or where it is not known.
  size_t other_line = 0;
  /// Of kCommonLegacySets and the system's set, those that decode all the
  /// bytes (no byte out of place, no C1 control, no private-use character), and UTF-8 where
  /// the bytes are valid UTF-8.
  std::vector<Reading> readings;
  /// Why the sets could not be tried: a converter that could not be opened.
  std::error_code error;
};

/// Looks at `bytes`, the whole input where `at_end`, after `lines_before` lines; `scan` has
/// been fed them. A TEXT of plain ASCII needs only the mark and the layout, and `examine` is
/// false for it: the rest costs a pass over the bytes for each set. `system` is the system's
/// own set.
Evidence Examine(std::string_view bytes, bool at_end, size_t lines_before, const Utf8Scan& scan,
                 bool examine, const std::string& system);

/// Fills in the sets that `bytes` decode in and how each reads; `lines_before` lines came
/// before them.
void ExamineLegacy(std::string_view bytes, bool at_end, size_t lines_before,
                   const std::string& system, Evidence* evidence);

/// Whether a file in `detected` is a file in `system` too: the same set, or one set and
/// another that holds its characters, as GB18030 holds GBK and Windows-1252 ISO-8859-1.
bool SameFamily(std::string_view detected, std::string_view system);

/// What the rest of an input must bear out.
enum class Expectation {
  kNothing,
  /// Valid UTF-8.
  kUtf8,
  /// Decoding in the chosen legacy set, and no valid UTF-8 of many characters.
  kDecodes,
  /// Plain ASCII, as the bytes seen so far: the choice is made again on the first bytes that
  /// are not.
  kAscii,
};

/// The arguments as typed, quoted as a shell takes them, with TEXT, given in UTF-8, in the
/// place of the one typed.
using CommandWithText = std::function<std::string(const std::string& text)>;

/// What is known apart from the input.
struct Request {
  /// The name of the input, for messages.
  std::string input;
  /// The set that -e names, or empty.
  std::string named;
  /// Whether TEXT is plain ASCII, the same bytes in every ASCII-based set.
  bool text_ascii = false;
  /// The system's own set.
  std::string system;
  /// TEXT in UTF-8, where it is beyond ASCII: where each set that the input may be in writes
  /// it as the same bytes, the choice cannot go wrong.
  std::string text = {};
  /// The program as it was called, in UTF-8, quoted as a shell takes it.
  std::string program = "precomma";
  /// The arguments as typed, in UTF-8, quoted as a shell takes them, so that advice to add
  /// -e shows the whole command to run; empty where they are not known.
  std::string command = {};
  /// The same with another TEXT, given in UTF-8: advice to give TEXT in the form that the set
  /// advised has. Unset where the arguments are not known.
  CommandWithText command_with_text = {};
};

/// A set that a refusal names for the user to choose, and how the input reads in it.
struct CharsetOffer {
  std::string charset;
  /// The first line beyond ASCII as it reads in the set, as the refusal shows it.
  std::string line;
};

/// The sets that a refusal of bytes that show no set names for the user to choose among.
struct CharsetOffers {
  /// Whether the refusal advises the one set alone, as likely enough to be taken.
  bool advised = false;
  /// The sets, likeliest first; none where the refusal names none to choose.
  std::vector<CharsetOffer> sets;
};

/// The set that TEXT goes in, or why none.
struct Decision {
  /// Empty where TEXT goes in as it is, or where the input is refused.
  std::string charset;
  Expectation expectation = Expectation::kNothing;
  /// Why the input is refused, as the message says after its name; empty where it is not.
  std::string refusal;
  /// Where TEXT cannot be written in the system's set: what follows the reason, that the set
  /// is the system's and what the user may do instead.
  std::string advice;
  /// Of a refusal, the sets that it advises or lists as the input's.
  CharsetOffers offers;
};

/// The whole policy: the set that TEXT goes in, from what the input shows and what -e says. A
/// set is taken only on evidence: a mark, -e, or its probability given the bytes and the
/// system (Chances), where the sets that would write TEXT otherwise, and read the bytes
/// otherwise, are less likely together than kDamageRisk. A refusal advises a set only so; it
/// names the sets that read alike, with TEXT's bytes in each, and otherwise shows how the
/// first line beyond ASCII reads in each set at least kShownChance likely.
Decision Decide(const Evidence& evidence, const Request& request);

/// The two numbers of the choice that are fitted on the benchmark's fitted families
/// (charset_choice_bench --fit), by the log loss of the chances it states.
struct Calibration {
  /// The scale of the model's log-likelihoods: the model counts each character beyond ASCII
  /// as evidence of its own, while the characters of one word tell less than so many apart.
  double temperature;
  /// How many banks more than the published ones the system's own set counts: a user's
  /// files are most often made on the system they use, as many as all the others together.
  double home_banks;
};
inline constexpr Calibration kCalibration = {2, 1000};

/// How many banks speak for `charset` on a system whose own set is `system`, before its
/// reading is read: the published banks saved in it, and the system's own set
/// `calibration.home_banks` more. A set's probability is in proportion to this.
double BanksFor(std::string_view charset, const std::string& system,
                Calibration calibration = kCalibration);

/// Each set that `evidence` shows the input may be in, with its probability given the bytes
/// and `system`, the system's own set, likeliest first, under `calibration`. This is what
/// the decision weighs.
std::vector<std::pair<std::string, double>> Chances(const Evidence& evidence,
                                                    const std::string& system,
                                                    Calibration calibration = kCalibration);

/// The refusal of an input that contradicts the choice after its first bytes: what `evidence`
/// shows of the bytes that did, under `request`. `found` says what the input was found not to
/// be, as "not UTF-8 (line 9)".
std::string Contradiction(const std::string& found, const Evidence& evidence,
                          const Request& request);

/// The refusal of an input whose bytes, `bytes` and the whole input where `at_end`, read as no
/// text in the set that -e names, `request.named`, a legacy one, where another set's reading
/// is that much likelier; empty where the named set may be the input's. A reading that is
/// likely text in the named set costs only its own decoding.
std::string NamedAgainst(std::string_view bytes, bool at_end, const Request& request);

/// The refusal of an input found to be in another set than -e names, `named`.
std::string NotNamed(const std::string& found, const std::string& named);

/// The first `most` characters of the valid UTF-8 `line`, without its line end, each that a
/// terminal would not show as itself replaced by U+FFFD: a line from a file is shown as it
/// reads, never obeyed.
std::string Printable(std::string_view line, size_t most);

/// The refusal of a file in two sets.
std::string TwoSets(size_t utf8_line, size_t other_line);

}  // namespace precomma

#endif  // PRECOMMA_CHARSET_CHOICE_H_
