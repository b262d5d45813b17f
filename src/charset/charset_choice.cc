#include "charset/charset_choice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>
#include <variant>

#include "charset/charset.h"
#include "charset/charset_priors.h"
#include "common/messages.h"
#include "system/platform.h"

namespace precomma {

namespace {

using Mark = Utf8Scan::Mark;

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

/// The line of the first escape sequence of ISO-2022 in `bytes`; 0 where there is none.
size_t EscapeLine(std::string_view bytes) {
  for (size_t at = bytes.find('\x1b'); at != std::string_view::npos && at + 1 < bytes.size();
       at = bytes.find('\x1b', at + 1)) {
    if (bytes[at + 1] == '$' || bytes[at + 1] == '(') {
      return static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + at, '\n')) + 1;
    }
  }
  return 0;
}

/// "UTF-16LE" or "UTF-16BE" where `bytes` have a NUL in at least one of every four bytes, at
/// one parity: text of UTF-16 has one in every ASCII character, and voice banks are mostly
/// digits and punctuation. A few NUL bytes elsewhere, or random bytes, are no UTF-16.
std::string UnmarkedUtf16(std::string_view bytes) {
  size_t nuls[2] = {0, 0};
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  for (const void* at = std::memchr(begin, 0, bytes.size()); at != nullptr;) {
    const char* nul = static_cast<const char*>(at);
    ++nuls[(nul - begin) % 2];
    at = std::memchr(nul + 1, 0, static_cast<size_t>(end - nul - 1));
  }
  // A character such as U+4E00 has a NUL at the other parity now and then.
  const auto utf16 = [&](size_t at, size_t other) {
    return at >= 2 && at * 4 >= bytes.size() && other * 8 <= at;
  };
  if (utf16(nuls[1], nuls[0])) return "UTF-16LE";
  if (utf16(nuls[0], nuls[1])) return "UTF-16BE";
  return {};
}

/// Counts the lines beyond ASCII of `bytes` that are valid UTF-8 and those that are not, the
/// characters of several bytes of the first, and the first such line; a line cut short by the
/// end of `bytes` counts where `at_end`.
void CountUtf8Lines(std::string_view bytes, bool at_end, size_t line, Evidence* evidence) {
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos && !at_end) break;
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view text = bytes.substr(start, end - start);
    start = end;
    ++line;
    // In valid UTF-8, each character of several bytes has one lead byte.
    const auto leads = static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xC0; }));
    if (IsAscii(text)) continue;
    if (leads == 0 || !IsValidUtf8(text)) {
      ++evidence->other_lines;
      continue;
    }
    if (evidence->utf8_line == 0) evidence->utf8_line = line;
    evidence->utf8_characters += leads;
    ++evidence->utf8_lines;
  }
}

/// The names of `sets`, the last two joined by `last` and the others by commas.
std::string Listed(const std::vector<std::string>& sets, const char* last) {
  std::string list;
  for (size_t i = 0; i < sets.size(); ++i) {
    // TRANSLATORS: between the names of two character sets of a list, but the last two.
    if (i != 0) list += i + 1 == sets.size() ? last : _(", ");
    list += sets[i];
  }
  return list;
}

/// Whether the code point `code` would move the cursor, change the terminal or the direction
/// of the text, or hide itself: a line from a file is shown as it reads, never obeyed.
bool Unprintable(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x200B && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF;
}

}  // namespace

std::string Printable(std::string_view line, size_t most) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::string shown;
  size_t characters = 0;
  for (size_t at = 0; at < line.size(); ++characters) {
    if (characters == most) return shown + "\xE2\x80\xA6";
    const auto [code, length] = CodePointAt(line.substr(at));
    shown += Unprintable(code) ? std::string_view("\xEF\xBF\xBD") : line.substr(at, length);
    at += length;
  }
  return shown;
}

namespace {

/// A reading is text where its characters beyond ASCII are, on average, at least so likely as
/// bank text (the log, before the temperature): a character of a class that the language has
/// none of, with the steps into and out of it, is about -18; a byte out of place in a set that
/// decodes it as a control or an unused position would be rarer still.
constexpr double kLikelyText = -20;
/// A reading of the set that -e names is taken as it is where its characters beyond ASCII are
/// on average at least so likely as bank text: real banks read in their own set at -6 to -11,
/// the bytes of one set read in another mostly below -14.
constexpr double kTypicalText = -13;
/// The most characters of a line that a refusal shows.
constexpr size_t kShownCharacters = 40;

/// The prior of `charset`, or null for a set that kSetPriors has not.
const SetPrior* PriorOf(std::string_view charset) {
  for (const SetPrior& prior : kSetPriors) {
    if (SameFamily(prior.charset, charset)) return &prior;
  }
  return nullptr;
}

/// A reading with the probability of its set, given the bytes and the system.
struct Weighed {
  const Reading* reading;
  double chance;
};

bool IsSystems(std::string_view charset, const std::string& system) {
  return IsUtf8(charset) ? IsUtf8(system) : SameFamily(charset, system);
}

/// The languages of the banks saved in `charset`.
const std::array<double, kLanguages>& LanguagesOf(std::string_view charset) {
  const SetPrior* prior = PriorOf(charset);
  return prior != nullptr ? prior->languages : kAnyLanguage;
}

/// The log of how likely the text of `reading` is in its set: the mix of its likelihoods in
/// the languages of the set's banks, each scaled by `temperature`.
double LogText(const Reading& reading, double temperature) {
  const std::array<double, kLanguages>& languages = LanguagesOf(reading.charset);
  std::array<double, kLanguages> logs{};
  double most = -HUGE_VAL;
  for (size_t language = 0; language < kLanguages; ++language) {
    logs[language] = languages[language] == 0 ? -HUGE_VAL
                                              : std::log(languages[language]) +
                                                    reading.log_likelihoods[language] / temperature;
    most = std::max(most, logs[language]);
  }
  double sum = 0;
  for (const double log : logs) sum += std::exp(log - most);
  return most + std::log(sum);
}

/// The readings of `evidence`, likeliest first, each with its set's probability: its prior on
/// `system`, times how likely its text is in that set.
std::vector<Weighed> Weigh(const Evidence& evidence, const std::string& system,
                           Calibration calibration = kCalibration) {
  std::vector<double> logs;
  double most = -HUGE_VAL;
  for (const Reading& reading : evidence.readings) {
    logs.push_back(std::log(BanksFor(reading.charset, system, calibration)) +
                   LogText(reading, calibration.temperature));
    most = std::max(most, logs.back());
  }
  double sum = 0;
  for (const double log : logs) sum += std::exp(log - most);
  std::vector<Weighed> weighed;
  for (size_t i = 0; i < logs.size(); ++i) {
    weighed.push_back({&evidence.readings[i], std::exp(logs[i] - most) / sum});
  }
  std::stable_sort(weighed.begin(), weighed.end(),
                   [](const Weighed& a, const Weighed& b) { return a.chance > b.chance; });
  return weighed;
}

/// Whether `reading` is text: its characters beyond ASCII are, on average, at least so likely
/// as bank text, as a log: a reading of the wrong set's bytes is rare characters in odd orders.
bool LikelyText(const Reading& reading) {
  return reading.characters == 0 || reading.log_per_character >= kLikelyText;
}

/// The readings likely enough to be shown, likeliest first.
std::vector<const Reading*> Contenders(const std::vector<Weighed>& weighed) {
  std::vector<const Reading*> contenders;
  for (const Weighed& w : weighed) {
    if (w.chance >= kShownChance && LikelyText(*w.reading)) contenders.push_back(w.reading);
  }
  return contenders;
}

bool ReadAlike(const std::vector<const Reading*>& contenders) {
  return std::all_of(contenders.begin(), contenders.end(),
                     [&](const Reading* r) { return r->text == contenders[0]->text; });
}

/// Whether the sets of `weighed` whose choice would come to the same as `chosen`'s are at least
/// 1 - kDamageRisk likely: those that write TEXT as the same bytes, and where `alike` those that
/// read the bytes as the same characters too, which no program can tell from it. TEXT is
/// written in another set only while the others' chance may still tip it: most files show one
/// set beyond doubt, and each conversion costs a converter.
bool Safe(const std::vector<Weighed>& weighed, const Reading& chosen, const Request& request,
          bool alike) {
  const auto same = [&](const Weighed& w) {
    return w.reading == &chosen || (alike && w.reading->text == chosen.text);
  };
  double safe = 0;
  for (const Weighed& w : weighed) safe += same(w) ? w.chance : 0;
  if (safe >= 1 - kDamageRisk || request.text.empty()) return safe >= 1 - kDamageRisk;
  const StatusOr<std::string> bytes = Recode(request.text, "UTF-8", chosen.charset);
  if (!bytes.ok()) return false;
  // Likeliest first, as `weighed` is sorted.
  for (const Weighed& w : weighed) {
    if (same(w)) continue;
    const StatusOr<std::string> other = Recode(request.text, "UTF-8", w.reading->charset);
    if (other.ok() && *other == *bytes) safe += w.chance;
    if (safe >= 1 - kDamageRisk) return true;
  }
  return false;
}

/// The reading whose set TEXT goes in, from `weighed`, under `request`; null where the bytes
/// show none. It is the likeliest reading's set, or the system's where that reads the bytes
/// alike, and it is taken where the chance of damage, that of the sets whose choice would
/// come to something else, is below kDamageRisk.
const Reading* Winner(const std::vector<Weighed>& weighed, const Request& request) {
  if (weighed.empty() || !LikelyText(*weighed[0].reading)) return nullptr;
  const Reading* chosen = weighed[0].reading;
  for (const Weighed& w : weighed) {
    if (IsSystems(w.reading->charset, request.system) && w.reading->text == chosen->text) {
      chosen = w.reading;
    }
  }
  return Safe(weighed, *chosen, request, true) ? chosen : nullptr;
}

/// TEXT's bytes in `charset`, in hexadecimal.
std::string BytesIn(const std::string& text, const std::string& charset) {
  StatusOr<std::string> bytes = Recode(text, "UTF-8", charset);
  if (!bytes.ok()) return _("cannot hold TEXT");
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : *bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!shown.empty()) shown += ' ';
    shown += {kDigits[byte >> 4], kDigits[byte & 15]};
  }
  // TRANSLATORS: %s is TEXT's bytes in a character set, in hexadecimal, as "E5 BC B7".
  return Format(_("TEXT as %s"), shown);
}

/// The refusal of bytes that read alike in several sets, none of them the system's, which
/// would write TEXT as different bytes; empty where they do not read alike.
std::string Alike(const std::vector<Weighed>& weighed, const Request& request) {
  const std::vector<const Reading*> contenders = Contenders(weighed);
  if (contenders.size() < 2 || !ReadAlike(contenders) || request.text.empty()) return {};
  std::vector<std::string> sets;
  size_t width = 0;
  for (const Reading* reading : contenders) {
    sets.push_back(reading->charset);
    width = std::max(width, reading->charset.size());
  }
  // TRANSLATORS: %s is a list of character sets.
  std::string refusal = Format(_("it reads alike in %s, and its bytes cannot tell which it was "
                                 "saved in:"),
                               // TRANSLATORS: between the last two names of a list of sets.
                               Listed(sets, _(" and ")));
  for (const Reading* reading : contenders) {
    const SetPrior* prior = PriorOf(reading->charset);
    std::string bytes = BytesIn(request.text, reading->charset);
    // Who saves in a set is said of TEXT's bytes in it, not of a set that cannot hold it.
    if (prior != nullptr && *prior->system != '\0' &&
        Recode(request.text, "UTF-8", reading->charset).ok()) {
      // TRANSLATORS: %1$s is TEXT's bytes in a set, %2$s the system that uses the set.
      bytes = Format(_("%1$s, as %2$s saves it"), bytes, _(prior->system));
    }
    refusal += "\n  -e " + reading->charset +
               std::string(width - reading->charset.size() + 2, ' ') + bytes;
  }
  return refusal + "\n" + _("name with -e the set of the system the bank was made on");
}

/// How the first line beyond ASCII reads in each likely set, likeliest first, one set a line,
/// with TEXT's bytes in it where TEXT is known.
std::string Readings(const Evidence& evidence, const std::vector<Weighed>& weighed,
                     const Request& request) {
  const std::vector<const Reading*> shown = Contenders(weighed);
  if (shown.empty()) return {};
  size_t width = 0;
  for (const Reading* reading : shown) width = std::max(width, reading->charset.size());
  std::string lines =
      evidence.other_line != 0
          ? Format(_("line %s reads, in the sets it may be in:"), evidence.other_line)
          : std::string(_("the first such line reads, in the sets it may be in:"));
  for (const Reading* reading : shown) {
    lines += "\n  -e " + reading->charset + std::string(width - reading->charset.size() + 2, ' ') +
             Printable(reading->line, kShownCharacters);
    if (!request.text.empty()) lines += "  (" + BytesIn(request.text, reading->charset) + ")";
  }
  return lines + "\n" + _("name the one it was saved in with -e");
}

/// The advice to name `charset` with -e, with the command that does, where it is known; or,
/// where TEXT cannot be written in `charset`, why not.
std::string AddCharset(const std::string& charset, const Request& request) {
  // Advice is to be followed as it stands: a command whose TEXT the set cannot hold would
  // only fail, so what it would say is said now.
  if (!request.text.empty()) {
    if (StatusOr<std::string> bytes = Recode(request.text, "UTF-8", charset); !bytes.ok()) {
      const std::string own = InOwnForm(request.text, charset);
      if (!own.empty() && request.command_with_text && Recode(own, "UTF-8", charset).ok()) {
        // TRANSLATORS: %1$s is a character set, %2$s why TEXT cannot be written in it and the
        // form of its character that the set has, %3$s the command with TEXT in that form.
        return Format(_("add -e %1$s: %2$s; with it: %3$s"), charset, bytes.status().ToString(),
                      request.program + " -e " + charset + " " + request.command_with_text(own));
      }
      // TRANSLATORS: %1$s is a character set, %2$s why TEXT cannot be written in it.
      return Format(_("add -e %1$s: %2$s; give it a TEXT that %1$s can hold"), charset,
                    bytes.status().ToString());
    }
  }
  if (request.command.empty()) return Format(_("add -e %s"), charset);
  // TRANSLATORS: %1$s is a character set, %2$s the command that names it.
  return Format(_("add -e %1$s: %2$s"), charset,
                request.program + " -e " + charset + " " + request.command);
}

/// The set that a refusal advises alone: the winner, so that following the advice is as safe
/// as a choice that writes.
const Reading* Advised(const std::vector<Weighed>& weighed, const Request& request) {
  const Reading* winner = Winner(weighed, request);
  // Sets that read the bytes alike are told apart by nothing: neither is advised alone.
  return winner != nullptr && Safe(weighed, *winner, request, false) ? winner : nullptr;
}

/// What to do about bytes, `weighed` under `request`, that show no set of the system's: the
/// set advised alone, or how the sets that may be theirs read them.
std::string Advice(const Evidence& evidence, const std::vector<Weighed>& weighed,
                   const Request& request) {
  if (const Reading* advised = Advised(weighed, request)) {
    // TRANSLATORS: %1$s is a character set, %2$s the advice to name it.
    return Format(_("it looks like %1$s: %2$s"), advised->charset,
                  AddCharset(advised->charset, request));
  }
  if (std::string alike = Alike(weighed, request); !alike.empty()) return alike;
  if (std::string readings = Readings(evidence, weighed, request); !readings.empty()) {
    return readings;
  }
  const std::vector<std::string> common(std::begin(kCommonLegacySets), std::end(kCommonLegacySets));
  // TRANSLATORS: %s is a list of character sets.
  return Format(_("it reads as text in none of %s: name its character set with -e, or save it "
                  "as UTF-8"),
                // TRANSLATORS: between the last two names of a list of sets, any of which it
                // might have been.
                Listed(common, _(" or ")));
}

/// The sets that Advice() advises or lists for `weighed` under `request`, for the user to
/// choose among.
CharsetOffers Offers(const std::vector<Weighed>& weighed, const Request& request) {
  CharsetOffers offers;
  const Reading* advised = Advised(weighed, request);
  offers.advised = advised != nullptr;
  const std::vector<const Reading*> shown =
      advised != nullptr ? std::vector<const Reading*>{advised} : Contenders(weighed);
  for (const Reading* reading : shown) {
    offers.sets.push_back({reading->charset, Printable(reading->line, kShownCharacters)});
  }
  return offers;
}

/// A refusal of what was `found`, and what to do about it.
std::string Found(const std::string& found, const std::string& advice) {
  // TRANSLATORS: %1$s is what was found in the file, %2$s what to do about it.
  return Format(_("%1$s; %2$s"), found, advice);
}

Decision Refused(std::string refusal, CharsetOffers offers = {}) {
  Decision decision;
  decision.refusal = std::move(refusal);
  decision.offers = std::move(offers);
  return decision;
}

Decision Taken(std::string charset, Expectation expectation) {
  Decision decision;
  decision.charset = std::move(charset);
  decision.expectation = expectation;
  return decision;
}

/// Why bytes without a byte-order mark are not UTF-16 of the byte order `layout`, which -e
/// names as `named`; empty where they may be.
std::string NotUtf16(const Evidence& evidence, const std::string& named, Layout layout) {
  const std::string order = layout == Layout::kUtf16Le ? "UTF-16LE" : "UTF-16BE";
  if (evidence.whole && evidence.size % 2 != 0) {
    return Format(_("not %s (an odd number of bytes)"), Described(named));
  }
  if (evidence.size == 0 || evidence.unmarked_utf16 == order) return {};
  if (!evidence.unmarked_utf16.empty()) {
    // TRANSLATORS: %1$s is the byte order that the file shows, %2$s the set named.
    return Format(_("%1$s without a byte-order mark (a NUL byte in every ASCII character), not "
                    "%2$s; name it with -e %1$s"),
                  evidence.unmarked_utf16, Described(named));
  }
  return Format(_("not %s (UTF-16 has a NUL byte in every ASCII character, and it has not); "
                  "leave out -e to write TEXT in the file's own"),
                Described(named));
}

Decision DecideNamed(const Evidence& evidence, const Request& request) {
  const CharsetNames named = LookUpCharset(request.named);
  const Mark mark = evidence.mark;
  const bool utf16 = mark == Mark::kUtf16Le || mark == Mark::kUtf16Be;
  const Layout marked = mark == Mark::kUtf16Le ? Layout::kUtf16Le : Layout::kUtf16Be;
  // Worded only for a refusal: a run that goes on needs no catalogue.
  const auto by_mark = [mark] {
    // TRANSLATORS: %s is the set that the mark shows, as "UTF-8".
    return Format(_("%s (it starts with a byte-order mark)"), NameOf(mark));
  };
  if (named.layout == Layout::kUtf16) {
    if (!utf16) {
      return Refused(
          _("without a byte-order mark to tell the byte order of UTF-16; name it with -e UTF-16LE "
            "or -e UTF-16BE"));
    }
    return Taken(NameOf(mark), Expectation::kNothing);
  }
  // A byte-order mark is certain evidence; anything less leaves -e its say.
  if (utf16 && named.layout != marked) return Refused(NotNamed(by_mark(), request.named));
  const bool utf8 = named.iconv == "UTF-8";
  if (mark == Mark::kUtf8 && (named.layout != Layout::kBytes || (!request.text_ascii && !utf8))) {
    return Refused(NotNamed(by_mark(), request.named));
  }
  if (!utf16 && named.layout != Layout::kBytes) {
    if (std::string reason = NotUtf16(evidence, request.named, named.layout); !reason.empty()) {
      return Refused(std::move(reason));
    }
  }
  if (named.layout != Layout::kBytes || request.text_ascii) {
    return Taken(request.named, Expectation::kNothing);
  }
  return Taken(request.named, utf8 ? Expectation::kUtf8 : Expectation::kDecodes);
}

Decision DecideFromInput(const Evidence& evidence, const Request& request) {
  const Mark mark = evidence.mark;
  if (mark == Mark::kUtf16Le || mark == Mark::kUtf16Be) {
    return Taken(NameOf(mark), Expectation::kNothing);
  }
  if (request.text_ascii) return Taken("", Expectation::kNothing);
  if (mark == Mark::kUtf8 || (evidence.invalid_line == 0 && !evidence.ascii &&
                              evidence.readings.empty() && !evidence.error)) {
    return Taken("UTF-8", Expectation::kUtf8);
  }
  const bool system_utf8 = IsUtf8(request.system);
  Decision decision;
  decision.charset = request.system;
  if (evidence.ascii) {
    // Plain ASCII so far: the system's set, which what follows must bear out.
    decision.expectation = system_utf8 ? Expectation::kUtf8 : Expectation::kAscii;
    // What follows a first MiB of ASCII may show any set: none is advised for it.
    if (!system_utf8) {
      decision.advice = evidence.whole
                            // TRANSLATORS: after "TEXT cannot be written in SET"; %s is the
                            // input file.
                            ? Format(_(", the system's character set; %s is plain ASCII, and -e "
                                       "UTF-8 writes TEXT in UTF-8"),
                                     request.input)
                            // TRANSLATORS: after "TEXT cannot be written in SET"; %s is the
                            // input file.
                            : Format(_(", the system's character set; the first MiB of %s is "
                                       "plain ASCII, which shows no set: name its character set "
                                       "with -e"),
                                     request.input);
    }
    return decision;
  }
  // A line of legacy text is valid UTF-8 now and then, but not a quarter of them.
  if (evidence.invalid_line != 0 && evidence.utf8_characters >= kCertainUtf8 &&
      evidence.utf8_lines * 3 >= evidence.other_lines) {
    return Refused(TwoSets(evidence.utf8_line, evidence.invalid_line));
  }
  const std::vector<Weighed> weighed = Weigh(evidence, request.system);
  const Reading* winner = Winner(weighed, request);
  if (winner != nullptr && IsUtf8(winner->charset)) return Taken("UTF-8", Expectation::kUtf8);
  if (winner != nullptr && !system_utf8 && SameFamily(winner->charset, request.system)) {
    decision.expectation = Expectation::kDecodes;
    decision.advice =
        // TRANSLATORS: after "TEXT cannot be written in SET"; %s is the input file.
        Format(_(", the system's character set, in which %s is written"), request.input);
    return decision;
  }
  const std::string found =
      evidence.invalid_line != 0
          ? Format(_("not UTF-8 (line %s)"), evidence.invalid_line)
          : std::string(_("too few characters beyond ASCII to tell UTF-8 from other sets"));
  if (const Reading* advised = Advised(weighed, request);
      advised != nullptr && !system_utf8 && !IsSystems(advised->charset, request.system)) {
    // TRANSLATORS: %1$s is the set it looks like, %2$s the system's, %3$s the advice to name
    // the first.
    return Refused(
        Format(_("it looks like %1$s, not %2$s, the system's character set: %3$s"),
               advised->charset, Described(request.system), AddCharset(advised->charset, request)),
        Offers(weighed, request));
  }
  if (system_utf8) {
    return Refused(Found(found, Advice(evidence, weighed, request)), Offers(weighed, request));
  }
  // TRANSLATORS: %1$s is what was found, %2$s the system's set, %3$s what to do.
  return Refused(Format(_("%1$s, and nothing shows it to be in %2$s, the system's character set; "
                          "%3$s"),
                        found, Described(request.system), Advice(evidence, weighed, request)),
                 Offers(weighed, request));
}

/// The lines of `bytes` beyond ASCII, as many as a reading needs, and the first of them.
struct Sample {
  std::string lines;
  std::string_view first;
  /// The number of the first, counted in `bytes`; 0 where there is none.
  size_t first_line = 0;
};

/// Bytes of lines beyond ASCII from which on a reading has enough.
constexpr size_t kSampleBytes = 1 << 12;

/// The lines of `bytes` beyond ASCII, to be read in each set. A line cut short by the end of
/// `bytes`, unless `at_end`, is taken up to its last byte below 0x40, which ends a character
/// in every set that lays out its lines as ASCII does.
Sample SampleOf(std::string_view bytes, bool at_end) {
  Sample sample;
  size_t line = 0;
  for (size_t start = 0; start < bytes.size() && sample.lines.size() < kSampleBytes;) {
    size_t end = bytes.find('\n', start);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    std::string_view text = bytes.substr(start, end - start);
    start = end;
    ++line;
    if (end == bytes.size() && !at_end && text.back() != '\n') {
      size_t cut = text.size();
      while (cut > 0 && static_cast<unsigned char>(text[cut - 1]) >= 0x40) --cut;
      text = text.substr(0, cut);
    }
    if (IsAscii(text)) continue;
    if (sample.first_line == 0) {
      sample.first = text;
      sample.first_line = line;
    }
    sample.lines.append(text);
  }
  return sample;
}

bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

/// `utf8` without each word beyond ASCII that it has had before: an alias that repeats its
/// file's name (啊.wav=- 啊), or a file's name that each of its aliases repeats, is one word
/// written again, and counted again, a bank's few characters would weigh as many.
std::string WordsOnce(std::string_view utf8) {
  const auto in_word = [](char c) {
    return (c & 0x80) != 0 || IsAsciiLetter(static_cast<unsigned char>(c));
  };
  std::string once;
  std::unordered_set<std::string_view> seen;
  for (size_t at = 0; at < utf8.size();) {
    if (!in_word(utf8[at])) {
      once += utf8[at++];
      continue;
    }
    const size_t start = at;
    while (at < utf8.size() && in_word(utf8[at])) ++at;
    const std::string_view word = utf8.substr(start, at - start);
    if (IsAscii(word) || seen.insert(word).second) once += word;
  }
  return once;
}

/// `sample` read in `charset`; nothing where the set does not decode it (no byte out of place,
/// no C1 control, no private-use character), or the error of a converter that could not be
/// opened.
std::variant<Reading, std::monostate, std::error_code> ReadingIn(const std::string& charset,
                                                                 const Sample& sample) {
  Reading reading;
  reading.charset = charset;
  const CharsetNames names = LookUpCharset(charset);
  const CharsetNames utf8 = LookUpCharset("UTF-8");
  std::string text;
  if (names.iconv == "UTF-8") {
    text = sample.lines;
    reading.line = sample.first;
  } else {
    for (const auto& [from, to] : {std::pair{std::string_view(sample.lines), &text},
                                   std::pair{sample.first, &reading.line}}) {
      Converted converted = SystemRecode(from, names, utf8);
      if (converted.outcome == Conversion::kNoResources) return converted.error;
      if (converted.outcome != Conversion::kDone ||
          FindForeign(converted.text) != std::string_view::npos) {
        return std::monostate();
      }
      *to = std::move(converted.text);
    }
  }
  const std::string weighed = WordsOnce(text);
  reading.characters = CharactersBeyondAscii(weighed);
  const std::array<double, kLanguages>& languages = LanguagesOf(charset);
  const SetPrior* prior = PriorOf(charset);
  const bool kanaless = !HasKana(weighed);
  std::array<bool, kLanguages> wanted{};
  for (size_t language = 0; language < kLanguages; ++language) {
    wanted[language] = languages[language] != 0;
  }
  const std::array<double, kLanguages> logs = LogLikelihoods(weighed, wanted);
  double best = -HUGE_VAL;
  for (size_t language = 0; language < kLanguages; ++language) {
    if (languages[language] == 0) continue;
    double log = logs[language];
    best = std::max(best, log);
    // The set's Japanese banks may be banks of kana alone: a reading without kana is less
    // likely theirs by so much.
    if (static_cast<Language>(language) == Language::kJapanese && kanaless && prior != nullptr) {
      log += std::log(prior->kanaless);
    }
    reading.log_likelihoods[language] = log;
  }
  reading.log_per_character =
      reading.characters == 0 ? 0 : best / static_cast<double>(reading.characters);
  reading.text = std::move(text);
  return reading;
}

/// A reading less likely than this is kept whether its set decodes every byte or not: it
/// takes less than a hundredth of the risk of damage, and can only keep another from being
/// taken.
constexpr double kDecodedChance = 1e-6;

/// Decodes all of `bytes` in the set of each reading of `evidence` that is likely enough to
/// matter on `system`, and drops those that do not decode: the rest cost the sample alone.
/// False, with the error in `evidence`, where a converter cannot be opened.
bool DecodeLikely(std::string_view bytes, bool at_end, const std::string& system,
                  Evidence* evidence) {
  std::vector<std::string> undecodable;
  for (const Weighed& w : Weigh(*evidence, system)) {
    Reading& reading =
        evidence->readings[static_cast<size_t>(w.reading - evidence->readings.data())];
    if (w.chance < kDecodedChance || IsUtf8(reading.charset) || !LikelyText(reading)) continue;
    StreamDecoder decoder(LookUpCharset(reading.charset));
    if (decoder.error()) {
      evidence->error = decoder.error();
      return false;
    }
    decoder.Feed(bytes, at_end);
    if (decoder.invalid_line() != 0) {
      undecodable.push_back(reading.charset);
    } else {
      reading.decoded = true;
    }
  }
  std::erase_if(evidence->readings, [&](const Reading& r) {
    return std::find(undecodable.begin(), undecodable.end(), r.charset) != undecodable.end();
  });
  return true;
}

}  // namespace

double BanksFor(std::string_view charset, const std::string& system, Calibration calibration) {
  const SetPrior* prior = PriorOf(charset);
  return (prior != nullptr ? prior->banks : kOtherSetBanks) +
         (IsSystems(charset, system) ? calibration.home_banks : 0);
}

std::vector<std::pair<std::string, double>> Chances(const Evidence& evidence,
                                                    const std::string& system,
                                                    Calibration calibration) {
  std::vector<std::pair<std::string, double>> chances;
  for (const Weighed& w : Weigh(evidence, system, calibration)) {
    chances.emplace_back(w.reading->charset, w.chance);
  }
  return chances;
}

Evidence Examine(std::string_view bytes, bool at_end, size_t lines_before, const Utf8Scan& scan,
                 bool examine, const std::string& system) {
  Evidence evidence;
  evidence.whole = at_end && lines_before == 0;
  evidence.size = bytes.size();
  evidence.mark = scan.mark();
  if (evidence.mark == Mark::kNone) {
    if (const size_t line = EscapeLine(bytes); line != 0)
      evidence.escape_line = lines_before + line;
    evidence.unmarked_utf16 = UnmarkedUtf16(bytes);
  }
  if (!examine) return evidence;
  evidence.examined = true;
  evidence.invalid_line = scan.invalid_line();
  if (evidence.invalid_line == 0) {
    evidence.ascii = scan.multibyte_count() == 0;
    evidence.utf8_line = scan.multibyte_line();
    evidence.utf8_characters = scan.multibyte_count();
    // Valid UTF-8 is a reading like the others, weighed by what it says: a GBK bank's 息
    // is valid UTF-8 too, a Coptic letter.
    if (evidence.ascii || evidence.mark != Mark::kNone) return evidence;
  } else {
    evidence.ascii = false;
    CountUtf8Lines(bytes, at_end, lines_before, &evidence);
  }
  ExamineLegacy(bytes, at_end, lines_before, system, &evidence);
  return evidence;
}

void ExamineLegacy(std::string_view bytes, bool at_end, size_t lines_before,
                   const std::string& system, Evidence* evidence) {
  const Sample sample = SampleOf(bytes, at_end);
  std::vector<std::string> candidates;
  for (const std::string_view set : kCommonLegacySets) candidates.emplace_back(set);
  // The system's own set is read too, where it is none of the common ones.
  if (!system.empty() && !IsUtf8(system) &&
      std::none_of(candidates.begin(), candidates.end(),
                   [&](const std::string& set) { return SameFamily(set, system); })) {
    candidates.push_back(system);
  }
  if (sample.first_line != 0) evidence->other_line = lines_before + sample.first_line;
  for (const std::string& candidate : candidates) {
    auto reading = ReadingIn(candidate, sample);
    if (auto* error = std::get_if<std::error_code>(&reading)) {
      evidence->error = *error;
      return;
    }
    if (std::holds_alternative<std::monostate>(reading)) continue;
    evidence->readings.push_back(std::get<Reading>(std::move(reading)));
  }
  if (evidence->examined && evidence->invalid_line == 0) {
    evidence->readings.push_back(std::get<Reading>(ReadingIn("UTF-8", sample)));
  }
  if (!DecodeLikely(bytes, at_end, system, evidence)) return;
  // Sets that read the sample alike must read all the bytes alike, or the bytes do tell them
  // apart; few files make the two more conversions that this takes.
  std::vector<Reading>& readings = evidence->readings;
  for (size_t a = 0; a < readings.size(); ++a) {
    for (size_t b = a + 1; b < readings.size(); ++b) {
      if (readings[a].text != readings[b].text || bytes.size() <= sample.lines.size()) continue;
      for (const size_t at : {a, b}) {
        readings[at].text =
            SystemRecode(bytes, LookUpCharset(readings[at].charset), LookUpCharset("UTF-8")).text;
      }
    }
  }
}

bool SameFamily(std::string_view detected, std::string_view system) {
  const CharsetNames a = LookUpCharset(detected);
  const CharsetNames b = LookUpCharset(system);
  const auto family = [](unsigned code_page) {
    return code_page == 54936 ? 936 : code_page == 28591 ? 1252 : code_page;
  };
  if (a.code_page != 0 || b.code_page != 0) return family(a.code_page) == family(b.code_page);
  return a.iconv == b.iconv;
}

Decision Decide(const Evidence& evidence, const Request& request) {
  if (evidence.mark == Mark::kUtf32Le || evidence.mark == Mark::kUtf32Be) {
    return Refused(
        _("UTF-32 (it starts with a byte-order mark), which precomma cannot rewrite; save it as "
          "UTF-8 or UTF-16 first"));
  }
  if (evidence.mark == Mark::kNone) {
    if (evidence.escape_line != 0) {
      return Refused(Format(_("ISO-2022 (line %s holds an escape sequence), where a comma may be "
                              "part of another character; convert it to UTF-8 first"),
                            evidence.escape_line));
    }
    if (!evidence.unmarked_utf16.empty() &&
        (request.named.empty() || LookUpCharset(request.named).layout == Layout::kBytes)) {
      // TRANSLATORS: %s is the byte order that the file shows, as "UTF-16LE".
      return Refused(Format(_("%1$s without a byte-order mark (a NUL byte in every ASCII "
                              "character); name it with -e %1$s"),
                            evidence.unmarked_utf16));
    }
  }
  return request.named.empty() ? DecideFromInput(evidence, request)
                               : DecideNamed(evidence, request);
}

std::string Contradiction(const std::string& found, const Evidence& evidence,
                          const Request& request) {
  return Found(found, Advice(evidence, Weigh(evidence, request.system), request));
}

std::string NamedAgainst(std::string_view bytes, bool at_end, const Request& request) {
  const Sample sample = SampleOf(bytes, at_end);
  auto named = ReadingIn(request.named, sample);
  // Where the named set does not decode the bytes, the decoder says so, naming the line.
  if (sample.first_line == 0 || !std::holds_alternative<Reading>(named) ||
      std::get<Reading>(named).log_per_character >= kTypicalText) {
    return {};
  }
  Evidence evidence;
  evidence.examined = true;
  evidence.invalid_line = IsValidUtf8(bytes) ? 0 : 1;
  ExamineLegacy(bytes, at_end, 0, request.named, &evidence);
  if (evidence.error) return {};
  // The set named counts as the system's own does: the user says that the file is in it.
  const std::vector<Weighed> weighed = Weigh(evidence, request.named);
  if (weighed.empty()) return {};
  double chance = 0;
  for (const Weighed& w : weighed) {
    if (!IsUtf8(w.reading->charset) && SameFamily(w.reading->charset, request.named)) {
      chance += w.chance;
    }
  }
  Request other = request;
  other.text.clear();
  const Reading* winner = Winner(weighed, other);
  // UTF-8 is told from the set named by its many characters, as the rest of the input is.
  const Reading* likeliest = winner != nullptr ? winner : weighed.front().reading;
  if (chance >= kShownChance || IsUtf8(likeliest->charset) ||
      SameFamily(likeliest->charset, request.named)) {
    return {};
  }
  // Too little to advise one set alone, and too much against the one named: the sets that
  // the bytes may be in are shown.
  if (winner == nullptr) {
    // TRANSLATORS: %s is the set that -e named.
    return Found(Format(_("not %s, in which it reads as no text"), Described(request.named)),
                 Advice(evidence, weighed, request));
  }
  // TRANSLATORS: %1$s is the set it looks like, %2$s the set that -e named.
  return Format(_("it looks like %1$s, not %2$s, in which it reads as no text: name it with -e "
                  "%1$s"),
                winner->charset, Described(request.named));
}

std::string NotNamed(const std::string& found, const std::string& named) {
  // TRANSLATORS: %1$s is the set found and why, %2$s the set that -e named.
  return Format(_("%1$s, not %2$s; leave out -e to write TEXT in the file's own"), found,
                Described(named));
}

std::string TwoSets(size_t utf8_line, size_t other_line) {
  return Format(_("in two character sets: line %1$s is UTF-8, line %2$s is not; save it in one "
                  "first"),
                utf8_line, other_line);
}

}  // namespace precomma
