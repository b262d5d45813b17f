#include "charset_choice.h"

#include <algorithm>
#include <cstring>

#include "charset.h"
#include "charset_detector.h"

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

/// Whether a file in `detected` is a file in `system` too: the same set, or one set and
/// another that holds its characters, as GB18030 holds GBK and Windows-1252 ISO-8859-1.
bool SameFamily(std::string_view detected, std::string_view system) {
  const CharsetNames a = LookUpCharset(detected);
  const CharsetNames b = LookUpCharset(system);
  const auto family = [](unsigned code_page) {
    return code_page == 54936 ? 936 : code_page == 28591 ? 1252 : code_page;
  };
  if (a.code_page != 0 || b.code_page != 0) return family(a.code_page) == family(b.code_page);
  return a.iconv == b.iconv;
}

bool DecodesIn(const Evidence& evidence, std::string_view name) {
  return std::any_of(evidence.decodes_in.begin(), evidence.decodes_in.end(),
                     [&](const std::string& set) { return SameFamily(set, name); });
}

/// Whether the bytes decode in one of the common multibyte sets.
bool MultibyteDecodes(const Evidence& evidence) {
  return std::any_of(
      std::begin(kCommonLegacySets), std::end(kCommonLegacySets),
      [&](std::string_view set) { return IsMultibyte(set) && DecodesIn(evidence, set); });
}

/// Whether the bytes show that they are in `system`: they decode in it, and the detector
/// names it, or a set that holds it. A single-byte set decodes almost anything, and the
/// detector names one where it cannot tell: there the bytes must also decode in no common
/// multibyte set.
bool Supports(const Evidence& evidence, const std::string& system) {
  if (evidence.detected.empty() || !DecodesIn(evidence, system) ||
      !SameFamily(evidence.detected, system)) {
    return false;
  }
  return IsMultibyte(system) || !MultibyteDecodes(evidence);
}

std::string Listed(const std::vector<std::string>& sets, const char* last) {
  std::string list;
  for (size_t i = 0; i < sets.size(); ++i) {
    if (i != 0) list += i + 1 == sets.size() ? last : ", ";
    list += sets[i];
  }
  return list;
}

/// The multibyte set that the detector names, where the bytes decode in it; empty where
/// there is none. A single-byte verdict is too weak to advise: the detector gives one where
/// it cannot tell.
std::string Trusted(const Evidence& evidence) {
  // GBK is the part of GB18030 of one and two bytes, which every system has.
  if (LookUpCharset(evidence.detected).code_page == 54936 && DecodesIn(evidence, "GBK")) {
    return "GBK";
  }
  const std::string& detected = evidence.detected;
  return !detected.empty() && IsMultibyte(detected) && DecodesIn(evidence, detected) ? detected
                                                                                     : "";
}

/// What to do about bytes that show no set of the system's: the set that the detector names,
/// where it is trusted, or the common sets that the bytes decode in.
std::string Advice(const Evidence& evidence) {
  if (const std::string trusted = Trusted(evidence); !trusted.empty()) {
    return "it looks like " + trusted + ": add -e " + trusted;
  }
  std::vector<std::string> sets;
  for (std::string_view set : kCommonLegacySets) {
    if (DecodesIn(evidence, set)) sets.emplace_back(set);
  }
  // A single-byte verdict is no finding: the detector names one where it cannot tell, and
  // which one may differ between builds.
  const std::string& detected = evidence.detected;
  const std::string guess =
      detected.empty() || !IsMultibyte(detected) ? "" : " (the detector guesses " + detected + ")";
  if (sets.empty()) {
    const std::vector<std::string> common(std::begin(kCommonLegacySets),
                                          std::end(kCommonLegacySets));
    return "it decodes in none of " + Listed(common, " or ") + guess +
           ": name its character set with -e, or save it as UTF-8";
  }
  if (sets.size() == 1) {
    return "of the common sets it decodes in " + sets[0] + " alone" + guess +
           ": if it was saved so, add -e " + sets[0];
  }
  return "it decodes in " + Listed(sets, " and ") + guess +
         ": name the one it was saved in with -e";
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
  if (mark == Mark::kUtf8 || (evidence.invalid_line == 0 && !evidence.ascii)) {
    return Taken("UTF-8", Expectation::kUtf8);
  }
  const bool system_utf8 = IsUtf8(request.system);
  Decision decision;
  decision.charset = request.system;
  if (evidence.invalid_line == 0) {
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
  if (evidence.utf8_characters >= kCertainUtf8 && evidence.utf8_lines * 3 >= evidence.other_lines) {
    return Refused(TwoSets(evidence.utf8_line, evidence.invalid_line));
  }
  const std::string found = "not UTF-8 (" + LineOf(evidence.invalid_line) + ")";
  if (system_utf8) return Refused(Contradiction(found, evidence));
  const std::string system = Described(request.system) + ", the system's character set";
  if (const std::string trusted = Trusted(evidence);
      !trusted.empty() && !SameFamily(trusted, request.system)) {
    return Refused("it looks like " + trusted + ", not " + system + ": add -e " + trusted);
  }
  if (!Supports(evidence, request.system)) {
    return Refused(found + ", and nothing shows it to be in " + system + "; " + Advice(evidence));
  }
  decision.expectation = Expectation::kDecodes;
  decision.advice = ", in which " + request.input + " is written";
  return decision;
}

}  // namespace

Evidence Examine(std::string_view bytes, bool at_end, size_t lines_before, const Utf8Scan& scan,
                 bool examine, const std::string& system) {
  Evidence evidence;
  evidence.whole = at_end && lines_before == 0;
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
    return evidence;
  }
  evidence.ascii = false;
  CountUtf8Lines(bytes, at_end, lines_before, &evidence);
  ExamineLegacy(bytes, at_end, system, &evidence);
  return evidence;
}

void ExamineLegacy(std::string_view bytes, bool at_end, const std::string& system,
                   Evidence* evidence) {
  evidence->detected = DetectCharset(bytes);
  std::vector<std::string> candidates(std::begin(kCommonLegacySets), std::end(kCommonLegacySets));
  for (const std::string& more : {system, evidence->detected}) {
    if (!more.empty() && !IsUtf8(more)) candidates.push_back(more);
  }
  for (const std::string& candidate : candidates) {
    if (DecodesIn(*evidence, candidate)) continue;
    StreamDecoder decoder(LookUpCharset(candidate));
    decoder.Feed(bytes, at_end);
    if (decoder.invalid_line() == 0) evidence->decodes_in.push_back(candidate);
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
  return request.named.empty() ? DecideFromInput(evidence, request)
                               : DecideNamed(evidence, request);
}

std::string Contradiction(const std::string& found, const Evidence& evidence) {
  return found + "; " + Advice(evidence);
}

std::string NotNamed(const std::string& found, const std::string& named) {
  return found + ", not " + Described(named) + "; leave out -e to write TEXT in the file's own";
}

std::string TwoSets(size_t utf8_line, size_t other_line) {
  return "in two character sets: " + LineOf(utf8_line) + " is UTF-8, " + LineOf(other_line) +
         " is not; save it in one first";
}

}  // namespace precomma
