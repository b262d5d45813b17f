#include "charset/charset_choice.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>
#include <variant>

#include "charset/charset.h"
#include "charset/charset_detector.h"
#include "charset/charset_priors.h"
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

std::string LineOf(size_t line) { return "line " + std::to_string(line); }

constexpr char kLeaveOut[] = "; leave out -e to write TEXT in the file's own";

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

std::string Listed(const std::vector<std::string>& sets, const char* last) {
  std::string list;
  for (size_t i = 0; i < sets.size(); ++i) {
    if (i != 0) list += i + 1 == sets.size() ? last : ", ";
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

/// The first `most` characters of the valid UTF-8 `line`, without its line end, each that
/// a terminal would not show as itself replaced by U+FFFD.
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

/// Each byte after the first of a character of valid UTF-8: legacy text seldom has the bytes
/// that UTF-8 needs there.
constexpr double kUtf8Weight = 1.4;
/// How much likelier than any other a reading must be to be taken, or advised alone...
constexpr double kMargin = 8;
/// ...and how much more for each character that it has fewer than this: a few characters
/// read as common ones by chance more often than many.
constexpr size_t kFewCharacters = 10;
/// A reading is likely text where its characters beyond ASCII are, on average, at least so
/// likely: a rare character of its language's script is less.
constexpr double kLikelyText = -11;
/// How much likelier for each character a reading in ideographs alone must be than one in the
/// other language's: 1, beyond the 0.7 that a Japanese reading without kana pays for each.
constexpr double kLeadPerIdeograph = 1.7;
/// The most readings that a refusal shows.
constexpr size_t kShown = 4;
/// The most characters of a line that a refusal shows.
constexpr size_t kShownCharacters = 40;

/// The prior of `charset`, or null for a set that kSetPriors has not.
const SetPrior* PriorOf(std::string_view charset) {
  for (const SetPrior& prior : kSetPriors) {
    if (SameFamily(prior.charset, charset)) return &prior;
  }
  return nullptr;
}

/// A reading with what speaks for its set besides.
struct Weighed {
  const Reading* reading;
  double weight;
  /// Whether it is of the system's set.
  bool system;
};

/// The readings of `evidence`, likeliest first.
std::vector<Weighed> Weigh(const Evidence& evidence, const std::string& system) {
  std::vector<Weighed> weighed;
  for (const Reading& reading : evidence.readings) {
    double weight = reading.likelihood.log_sum;
    if (IsUtf8(reading.charset)) {
      weight += kUtf8Weight * static_cast<double>(reading.bytes - reading.likelihood.characters);
    } else {
      if (const SetPrior* prior = PriorOf(reading.charset)) weight += prior->weight;
      if (SameFamily(reading.charset, system)) weight += kSystemWeight;
      if (!evidence.detected.empty() && IsMultibyte(evidence.detected) &&
          SameFamily(evidence.detected, reading.charset)) {
        weight += kDetectorWeight;
      }
    }
    weighed.push_back(
        {&reading, weight, !IsUtf8(reading.charset) && SameFamily(reading.charset, system)});
  }
  std::stable_sort(weighed.begin(), weighed.end(),
                   [](const Weighed& a, const Weighed& b) { return a.weight > b.weight; });
  return weighed;
}

bool LikelyText(const Reading& reading) { return reading.likelihood.PerCharacter() >= kLikelyText; }

bool IsChinese(Language language) {
  return language == Language::kSimplifiedChinese || language == Language::kTraditionalChinese;
}

/// Whether `a` and `b` are a Japanese and a Chinese reading with no kana in the Japanese one:
/// ideographs alone do not tell the two languages apart, whatever their frequencies say.
bool IdeographsAlone(const Reading& a, const Reading& b) {
  const Language first = LanguageOf(a.charset);
  const Language second = LanguageOf(b.charset);
  if (first == Language::kJapanese && IsChinese(second)) return a.likelihood.kana == 0;
  if (second == Language::kJapanese && IsChinese(first)) return b.likelihood.kana == 0;
  return false;
}

/// Whether the likelier reading `a` leads `b` so little for each character that it could
/// be chance: ideographs alone are read in both languages, and frequencies then decide only
/// where they differ much.
bool NarrowLead(const Reading& a, const Reading& b) {
  const double characters = static_cast<double>(std::max<size_t>(a.likelihood.characters, 1));
  return (a.likelihood.log_sum - b.likelihood.log_sum) / characters < kLeadPerIdeograph;
}

/// The readings that the bytes do not tell from the likeliest, the likeliest first: those less
/// likely by less than the margin (for a reading that is no text against one of a multibyte
/// set, the margin without the more that few characters need), and those that ideographs alone
/// cannot tell from it; but where the likeliest is the system's, none whose characters text
/// hardly uses. Empty where the likeliest is no text.
std::vector<const Reading*> Contenders(const std::vector<Weighed>& weighed) {
  if (weighed.empty() || !LikelyText(*weighed[0].reading)) return {};
  const Reading& best = *weighed[0].reading;
  // Valid UTF-8 is seldom chance where its characters are of three bytes or four, however
  // few; a pair of legacy bytes is valid UTF-8 about one time in twelve.
  const bool long_utf8 = IsUtf8(best.charset) && best.bytes >= 3 * best.likelihood.characters;
  const size_t characters = long_utf8 ? kFewCharacters : best.likelihood.characters;
  const double margin =
      kMargin + static_cast<double>(characters < kFewCharacters ? kFewCharacters - characters : 0);
  std::vector<const Reading*> contenders = {&best};
  for (auto w = weighed.begin() + 1; w != weighed.end(); ++w) {
    // The system's text wins over a reading in another set of characters that text of its
    // language hardly uses, however few: a romaji bank's one or two aliases in kanji (息, 吸)
    // read in CP949 as syllables of UHC's own. So it does only where it has characters that
    // text uses, and reads the likelier by itself: a bank of UHC's own syllables reads in
    // Shift_JIS as kanji too, rarer ones. A byte or two of a single-byte set read as letters
    // are no such text (a rare kanji, 諧, is æ~ in Windows-1252), and valid UTF-8 of rare
    // characters is no chance.
    const Reading& rival = *w->reading;
    if (weighed[0].system && IsMultibyte(best.charset) && best.likelihood.usual != 0 &&
        !IsUtf8(rival.charset)) {
      if (rival.likelihood.usual == 0 && best.likelihood.log_sum > rival.likelihood.log_sum) {
        continue;
      }
      // Nor is a reading text that only the system's language uses, in a set of another's: a
      // kanji alias (因, 次) reads in GBK as a character of its additions to GB2312 that
      // Chinese hardly writes, and Japanese does (場, 師).
      if (rival.own_usual == 0 && rival.likelihood.language == best.likelihood.language &&
          LanguageOf(best.charset) == best.likelihood.language) {
        continue;
      }
    }
    // Against a reading that is no text, a double-byte character that reads as a common one
    // is no chance, however few they are: the margin itself is enough. A byte or two of a
    // single-byte set read as letters is.
    const bool chance = !LikelyText(rival) && IsMultibyte(best.charset);
    if (weighed[0].weight - w->weight < (chance ? kMargin : margin) ||
        (LikelyText(rival) && IdeographsAlone(best, rival) && NarrowLead(best, rival))) {
      contenders.push_back(&rival);
    }
  }
  return contenders;
}

bool IsBankSet(std::string_view charset) {
  const SetPrior* prior = PriorOf(charset);
  return prior != nullptr && prior->bank_set;
}

/// Whether every one of `contenders` writes `text` as the same bytes, so that the choice
/// among them cannot change the output.
bool SameBytes(const std::vector<const Reading*>& contenders, const std::string& text) {
  if (text.empty() || contenders.empty()) return false;
  std::optional<std::string> first;
  for (const Reading* reading : contenders) {
    StatusOr<std::string> bytes = Recode(text, "UTF-8", reading->charset);
    if (!bytes.ok() || (first && *first != *bytes)) return false;
    if (!first) first = std::move(*bytes);
  }
  return true;
}

bool ReadAlike(const std::vector<const Reading*>& contenders) {
  return std::all_of(contenders.begin(), contenders.end(),
                     [&](const Reading* r) { return r->text == contenders[0]->text; });
}

/// The reading whose set TEXT goes in, from `weighed`, under `request`; null where the bytes
/// show none. Where they cannot tell some sets apart, the choice is made only where it cannot
/// go wrong: the sets write TEXT alike, or they read the bytes alike and one is the system's.
const Reading* Winner(const Evidence& evidence, const std::vector<Weighed>& weighed,
                      const Request& request) {
  const std::vector<const Reading*> contenders = Contenders(weighed);
  if (contenders.empty()) return nullptr;
  const auto system = std::find_if(contenders.begin(), contenders.end(), [&](const Reading* r) {
    return SameFamily(r->charset, request.system);
  });
  if (contenders.size() > 1) {
    if (SameBytes(contenders, request.text)) {
      return system != contenders.end() ? *system : contenders[0];
    }
    return ReadAlike(contenders) && system != contenders.end() ? *system : nullptr;
  }
  const Reading* best = contenders[0];
  // A set that banks are seldom saved in is taken only where no bank set's reading is text,
  // or where it is the system's own.
  const bool bank_text =
      std::any_of(evidence.readings.begin(), evidence.readings.end(),
                  [](const Reading& r) { return IsBankSet(r.charset) && LikelyText(r); });
  if (!IsUtf8(best->charset) && !IsBankSet(best->charset) &&
      !SameFamily(best->charset, request.system) && bank_text) {
    return nullptr;
  }
  return best;
}

/// TEXT's bytes in `charset`, in hexadecimal.
std::string BytesIn(const std::string& text, const std::string& charset) {
  StatusOr<std::string> bytes = Recode(text, "UTF-8", charset);
  if (!bytes.ok()) return "cannot hold TEXT";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown = "TEXT as";
  for (const char c : *bytes) {
    const auto byte = static_cast<unsigned char>(c);
    shown += {' ', kDigits[byte >> 4], kDigits[byte & 15]};
  }
  return shown;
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
  std::string refusal = "it reads alike in " + Listed(sets, " and ") +
                        ", and its bytes cannot tell which it was saved in:";
  for (const Reading* reading : contenders) {
    const SetPrior* prior = PriorOf(reading->charset);
    refusal += "\n  -e " + reading->charset +
               std::string(width - reading->charset.size() + 2, ' ') +
               BytesIn(request.text, reading->charset) +
               (prior != nullptr ? ", as " + std::string(prior->system) + " saves it" : "");
  }
  return refusal + "\nname with -e the set of the system the bank was made on";
}

/// How the first line beyond ASCII reads in each likely set, likeliest first, one set a line.
std::string Readings(const Evidence& evidence, const std::vector<Weighed>& weighed) {
  std::vector<const Reading*> shown;
  size_t width = 0;
  for (const Weighed& w : weighed) {
    if (shown.size() == kShown || !LikelyText(*w.reading)) continue;
    shown.push_back(w.reading);
    width = std::max(width, w.reading->charset.size());
  }
  if (shown.empty()) return {};
  std::string lines = (evidence.other_line != 0 ? LineOf(evidence.other_line) + " reads"
                                                : std::string("the first such line reads")) +
                      ", in the sets it may be in:";
  for (const Reading* reading : shown) {
    lines += "\n  -e " + reading->charset + std::string(width - reading->charset.size() + 2, ' ') +
             Printable(reading->line, kShownCharacters);
  }
  return lines + "\nname the one it was saved in with -e";
}

/// The advice to name `charset` with -e, with the command that does, where it is known; or,
/// where TEXT cannot be written in `charset`, why not.
std::string AddCharset(const std::string& charset, const Request& request) {
  const std::string add = "add -e " + charset;
  // Advice is to be followed as it stands: a command whose TEXT the set cannot hold would
  // only fail, so what it would say is said now.
  if (!request.text.empty()) {
    if (StatusOr<std::string> bytes = Recode(request.text, "UTF-8", charset); !bytes.ok()) {
      return add + ": " + bytes.status().ToString() + "; give it a TEXT that " + charset +
             " can hold";
    }
  }
  return request.command.empty() ? add : add + ": precomma -e " + charset + " " + request.command;
}

/// What to do about bytes that show no set of the system's: the set whose reading wins, or
/// how the sets that may be theirs read them.
std::string Advice(const Evidence& evidence, const Request& request) {
  const std::vector<Weighed> weighed = Weigh(evidence, request.system);
  if (const Reading* winner = Winner(evidence, weighed, request)) {
    return "it looks like " + winner->charset + ": " + AddCharset(winner->charset, request);
  }
  if (std::string alike = Alike(weighed, request); !alike.empty()) return alike;
  if (std::string readings = Readings(evidence, weighed); !readings.empty()) return readings;
  const std::vector<std::string> common(std::begin(kCommonLegacySets), std::end(kCommonLegacySets));
  return "it reads as text in none of " + Listed(common, " or ") +
         ": name its character set with -e, or save it as UTF-8";
}

Decision Refused(std::string refusal) {
  Decision decision;
  decision.refusal = std::move(refusal);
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
  if (evidence.whole && evidence.size % 2 != 0) return "not " + named + " (an odd number of bytes)";
  if (evidence.size == 0 || evidence.unmarked_utf16 == order) return {};
  if (!evidence.unmarked_utf16.empty()) {
    return evidence.unmarked_utf16 +
           " without a byte-order mark (a NUL byte in every ASCII character), not " + named +
           "; name it with -e " + evidence.unmarked_utf16;
  }
  return "not " + named + " (UTF-16 has a NUL byte in every ASCII character, and it has not)" +
         kLeaveOut;
}

Decision DecideNamed(const Evidence& evidence, const Request& request) {
  const CharsetNames named = LookUpCharset(request.named);
  const Mark mark = evidence.mark;
  const bool utf16 = mark == Mark::kUtf16Le || mark == Mark::kUtf16Be;
  const Layout marked = mark == Mark::kUtf16Le ? Layout::kUtf16Le : Layout::kUtf16Be;
  const std::string by_mark = NameOf(mark) + " (it starts with a byte-order mark)";
  if (named.layout == Layout::kUtf16) {
    if (!utf16) {
      return Refused(
          "without a byte-order mark to tell the byte order of UTF-16; name it with -e UTF-16LE "
          "or -e UTF-16BE");
    }
    return Taken(NameOf(mark), Expectation::kNothing);
  }
  // A byte-order mark is certain evidence; anything less leaves -e its say.
  if (utf16 && named.layout != marked) return Refused(NotNamed(by_mark, request.named));
  const bool utf8 = named.iconv == "UTF-8";
  if (mark == Mark::kUtf8 && (named.layout != Layout::kBytes || (!request.text_ascii && !utf8))) {
    return Refused(NotNamed(by_mark, request.named));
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
      decision.advice = evidence.whole ? "; " + request.input +
                                             " is plain ASCII, and -e UTF-8 writes TEXT in UTF-8"
                                       : "; the first MiB of " + request.input +
                                             " is plain ASCII, which shows no set: name its "
                                             "character set with -e";
    }
    return decision;
  }
  // A line of legacy text is valid UTF-8 now and then, but not a quarter of them.
  if (evidence.invalid_line != 0 && evidence.utf8_characters >= kCertainUtf8 &&
      evidence.utf8_lines * 3 >= evidence.other_lines) {
    return Refused(TwoSets(evidence.utf8_line, evidence.invalid_line));
  }
  const std::vector<Weighed> weighed = Weigh(evidence, request.system);
  const Reading* winner = Winner(evidence, weighed, request);
  if (winner != nullptr && IsUtf8(winner->charset)) return Taken("UTF-8", Expectation::kUtf8);
  if (winner != nullptr && !system_utf8 && SameFamily(winner->charset, request.system)) {
    decision.expectation = Expectation::kDecodes;
    decision.advice = ", in which " + request.input + " is written";
    return decision;
  }
  const std::string found = evidence.invalid_line != 0
                                ? "not UTF-8 (" + LineOf(evidence.invalid_line) + ")"
                                : "too few characters beyond ASCII to tell UTF-8 from other sets";
  const std::string system = Described(request.system) + ", the system's character set";
  if (winner != nullptr) {
    const std::string add = AddCharset(winner->charset, request);
    return Refused(system_utf8
                       ? found + "; it looks like " + winner->charset + ": " + add
                       : "it looks like " + winner->charset + ", not " + system + ": " + add);
  }
  if (system_utf8) return Refused(found + "; " + Advice(evidence, request));
  return Refused(found + ", and nothing shows it to be in " + system + "; " +
                 Advice(evidence, request));
}

/// `evidence` with the detector's verdict on the lines it is to read.
Evidence Detected(const Evidence& evidence) {
  Evidence detected = evidence;
  if (!detected.undetected.empty()) detected.detected = DetectCharset(detected.undetected);
  detected.undetected.clear();
  return detected;
}

bool operator==(const Decision& a, const Decision& b) {
  return a.charset == b.charset && a.expectation == b.expectation && a.refusal == b.refusal &&
         a.advice == b.advice;
}

/// DecideFromInput, with the detector asked only where its verdict could change the decision:
/// it weighs for the readings of the one multibyte set that it names, and reading costs it
/// more than all the readings together.
Decision DecideAsDetected(const Evidence& evidence, const Request& request) {
  if (evidence.undetected.empty()) return DecideFromInput(evidence, request);
  Evidence trial = evidence;
  trial.undetected.clear();
  Decision unweighed = DecideFromInput(trial, request);
  for (const Reading& reading : evidence.readings) {
    if (!IsMultibyte(reading.charset)) continue;
    trial.detected = reading.charset;
    if (!(DecideFromInput(trial, request) == unweighed)) {
      return DecideFromInput(Detected(evidence), request);
    }
  }
  return unweighed;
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

/// A double-byte character whose first byte is a letter of Windows-1252 and whose second is
/// an ASCII letter, with another letter before or after it, is no text of a double-byte set:
/// it is an accented letter of a Latin word and the letter after it, read as one character.
constexpr double kInLatinWord = -12;

bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

/// Whether `c` is a letter beyond ASCII in Windows-1252: a byte that is none (0x81, the first
/// of Shift_JIS's ・) is no letter of a Latin word.
bool IsWesternLetter(unsigned char c) {
  return c == 0x83 || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E ||
         c == 0x9F || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

/// How many characters of `bytes`, in the double-byte set of Windows code page `code_page`,
/// stand in a Latin word so; 0 for another set.
size_t InLatinWords(std::string_view bytes, unsigned code_page) {
  const auto lead = [code_page](unsigned char c) {
    return code_page == 932 ? (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)
                            : c >= 0x81 && c <= 0xFE;
  };
  if (code_page != 932 && code_page != 936 && code_page != 949 && code_page != 950) return 0;
  size_t count = 0;
  const auto byte = [&](size_t at) {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : '\0';
  };
  // Whether the character before is a letter of its own, not the second byte of another.
  bool after_letter = false;
  for (size_t at = 0; at < bytes.size();) {
    if (!lead(byte(at))) {
      after_letter = IsAsciiLetter(byte(at));
      ++at;
      continue;
    }
    if (IsWesternLetter(byte(at)) && IsAsciiLetter(byte(at + 1)) &&
        (after_letter || IsAsciiLetter(byte(at + 2)))) {
      ++count;
    }
    after_letter = false;
    at += 2;
  }
  return count;
}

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
  reading.bytes = static_cast<size_t>(
      std::count_if(weighed.begin(), weighed.end(), [](char c) { return (c & 0x80) != 0; }));
  const Language own = IsUtf8(charset) ? Language::kAny : LanguageOf(charset);
  reading.likelihood = ReadAsText(weighed, own);
  reading.own_usual =
      reading.likelihood.language == own ? reading.likelihood.usual : Read(weighed, own).usual;
  reading.likelihood.log_sum +=
      kInLatinWord * static_cast<double>(InLatinWords(sample.lines, names.code_page));
  reading.text = std::move(text);
  return reading;
}

}  // namespace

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
    // Many characters of valid UTF-8 are no chance; a few may be legacy text.
    if (evidence.ascii || evidence.mark != Mark::kNone ||
        evidence.utf8_characters >= kCertainUtf8) {
      return evidence;
    }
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
  // The detector reads what the readings read: the lines beyond ASCII, as many as they need.
  evidence->undetected = sample.lines;
  std::vector<std::string> candidates;
  for (const std::string_view set : kCommonLegacySets) candidates.emplace_back(set);
  // The detector's verdict weighs for a common set, but adds none: it names sets whose
  // language no table knows (EUC-TW), and a single-byte one wherever it cannot tell.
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
    // Only a reading that is text must decode every byte to count: one that is not can only
    // keep another from being taken, and the bytes that it does not decode would not change
    // that. So the sets that no text shows cost the sample alone.
    if (LikelyText(std::get<Reading>(reading))) {
      StreamDecoder decoder(LookUpCharset(candidate));
      if (decoder.error()) {
        evidence->error = decoder.error();
        return;
      }
      decoder.Feed(bytes, at_end);
      if (decoder.invalid_line() != 0) continue;
      std::get<Reading>(reading).decoded = true;
    }
    evidence->readings.push_back(std::get<Reading>(std::move(reading)));
  }
  if (evidence->examined && evidence->invalid_line == 0) {
    evidence->readings.push_back(std::get<Reading>(ReadingIn("UTF-8", sample)));
  }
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

Language LanguageOf(std::string_view charset) {
  switch (LookUpCharset(charset).code_page) {
    case 932:
    case 20932:
      return Language::kJapanese;
    case 936:
    case 54936:
      return Language::kSimplifiedChinese;
    case 950:
      return Language::kTraditionalChinese;
    case 949:
      return Language::kKorean;
    case 1252:
    case 28591:
      return Language::kLatin;
    default:
      return Language::kAny;
  }
}

Decision Decide(const Evidence& evidence, const Request& request) {
  if (evidence.mark == Mark::kUtf32Le || evidence.mark == Mark::kUtf32Be) {
    return Refused(
        "UTF-32 (it starts with a byte-order mark), which precomma cannot rewrite; save it as "
        "UTF-8 or UTF-16 first");
  }
  if (evidence.mark == Mark::kNone) {
    if (evidence.escape_line != 0) {
      return Refused("ISO-2022 (" + LineOf(evidence.escape_line) +
                     " holds an escape sequence), where a comma may be part of another "
                     "character; convert it to UTF-8 first");
    }
    if (!evidence.unmarked_utf16.empty() &&
        (request.named.empty() || LookUpCharset(request.named).layout == Layout::kBytes)) {
      return Refused(evidence.unmarked_utf16 +
                     " without a byte-order mark (a NUL byte in every ASCII character); name it "
                     "with -e " +
                     evidence.unmarked_utf16);
    }
  }
  return request.named.empty() ? DecideAsDetected(evidence, request)
                               : DecideNamed(evidence, request);
}

std::string Contradiction(const std::string& found, const Evidence& evidence,
                          const Request& request) {
  return found + "; " + Advice(Detected(evidence), request);
}

std::string NotNamed(const std::string& found, const std::string& named) {
  return found + ", not " + Described(named) + kLeaveOut;
}

std::string TwoSets(size_t utf8_line, size_t other_line) {
  return "in two character sets: " + LineOf(utf8_line) + " is UTF-8, " + LineOf(other_line) +
         " is not; save it in one first";
}

}  // namespace precomma
