#include "charset/charset.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "charset/utf8_scan.h"
#include "charset/variants.h"
#include "common/messages.h"
#include "system/platform.h"

namespace precomma {

namespace {

struct Alias {
  std::string_view name;
  std::string_view iconv;
  unsigned code_page;
  Layout layout = Layout::kBytes;
};

// Where Windows extends a standard character set, as CP932 does Shift_JIS, both names mean
// Windows' form, so that one command gives the same bytes everywhere.
constexpr Alias kAliases[] = {
    {"UTF-8", "UTF-8", 65001},
    {"UTF8", "UTF-8", 65001},
    {"SHIFT_JIS", "CP932", 932},
    {"SHIFT-JIS", "CP932", 932},
    {"SJIS", "CP932", 932},
    {"CP932", "CP932", 932},
    {"WINDOWS-31J", "CP932", 932},
    {"MS932", "CP932", 932},
    {"EUC-JP", "EUC-JP", 20932},
    {"EUC-JP", "EUC-JP", 51932},
    {"CP51932", "EUC-JP", 20932},
    {"WINDOWS-1252", "CP1252", 1252},
    {"CP1252", "CP1252", 1252},
    {"ISO-8859-1", "ISO-8859-1", 28591},
    {"LATIN1", "ISO-8859-1", 28591},
    {"GBK", "GBK", 936},
    {"CP936", "GBK", 936},
    {"GB2312", "GBK", 936},
    {"GB18030", "GB18030", 54936},
    {"BIG5", "CP950", 950},
    {"CP950", "CP950", 950},
    {"EUC-KR", "CP949", 949},
    {"CP949", "CP949", 949},
    {"UHC", "CP949", 949},
    {"US-ASCII", "ASCII", 20127},
    {"ASCII", "ASCII", 20127},
    {"UTF-16LE", "UTF-16LE", 1200, Layout::kUtf16Le},
    {"UTF-16BE", "UTF-16BE", 1201, Layout::kUtf16Be},
    {"UTF-16", "UTF-16", 0, Layout::kUtf16},
    {"UTF16", "UTF-16", 0, Layout::kUtf16},
    {"UTF-7", "UTF-7", 65000},
    {"UTF-32", "UTF-32", 12000},
};

/// Code pages that switch between character sets within a text: ISO-2022, HZ, UTF-7.
bool ShiftsByCodePage(unsigned code_page) {
  return (code_page >= 50220 && code_page <= 50229) || code_page == 52936 || code_page == 65000;
}

bool ShiftsByName(std::string_view upper) {
  for (std::string_view prefix : {"ISO-2022", "ISO2022", "CSISO2022", "UTF-7", "UTF7", "HZ"}) {
    if (upper.starts_with(prefix)) return true;
  }
  return false;
}

/// Sets of more than a byte for every character, where ASCII itself is wider.
bool Wide(std::string_view upper, unsigned code_page) {
  return code_page == 12000 || code_page == 12001 || upper.starts_with("UTF-32") ||
         upper.starts_with("UTF32") || upper.starts_with("UCS");
}

bool IsNumber(std::string_view name) {
  return !name.empty() && name.size() <= 5 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// Upper case in ASCII alone, whatever the locale: in Turkish, 'i' has another capital.
std::string AsciiUpper(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

/// The iconv name of a Windows code page that no alias names.
std::string IconvNameOf(unsigned code_page) {
  if (code_page >= 28591 && code_page <= 28599) {
    return std::string("ISO-8859-") + std::to_string(code_page - 28590);
  }
  return std::string("CP") + std::to_string(code_page);
}

/// Sets that iconv knows and Windows does not, with the nearest that both know.
constexpr std::pair<std::string_view, std::string_view> kNearest[] = {
    {"IBM943", "SHIFT_JIS"},
    {"EUC-JP-MS", "EUC-JP"},
    {"BIG5-HKSCS", "BIG5"},
};

/// `name` in capitals without its dashes, underscores and spaces, which names are spelt with
/// or without.
std::string Squashed(std::string_view name) {
  std::string squashed = AsciiUpper(name);
  std::erase_if(squashed, [](char c) { return c == '-' || c == '_' || c == ' '; });
  return squashed;
}

/// How many letters must be added, removed or changed to make `a` into `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

/// The known name nearest to the misspelt `name`, or empty where none is near: the same but
/// for dashes and case, or two letters off at most.
std::string_view NearestName(std::string_view name) {
  const std::string wanted = Squashed(name);
  std::string_view nearest;
  size_t best = 3;
  for (const Alias& alias : kAliases) {
    const size_t distance = EditDistance(wanted, Squashed(alias.name));
    if (distance < best) {
      best = distance;
      nearest = alias.name;
    }
  }
  return nearest;
}

}  // namespace

std::string NearestCharset(std::string_view name) {
  const std::string upper = AsciiUpper(name);
  for (const auto& [unknown, nearest] : kNearest) {
    if (upper == unknown) return std::string(nearest);
  }
  return std::string(NearestName(name));
}

namespace {

std::string UnknownError(std::string_view name) {
  const std::string upper = AsciiUpper(name);
  for (const auto& [unknown, nearest] : kNearest) {
    if (upper == unknown) {
      // TRANSLATORS: %1$s is the set named, %2$s the nearest set that the system has.
      return Format(_("this system has no converter for %1$s; -e %2$s names the nearest set that "
                      "it has"),
                    name, nearest);
    }
  }
  const std::string_view nearest = NearestName(name);
  if (nearest.empty()) {
    return Format(_("unknown character set '%s'; known everywhere are UTF-8, SHIFT_JIS, EUC-JP, "
                    "WINDOWS-1252, ISO-8859-1, GBK, BIG5, CP949, UTF-16LE, UTF-16BE and Windows "
                    "code page numbers"),
                  name);
  }
  // TRANSLATORS: %1$s is the set named, %2$s the known name nearest to it.
  return Format(_("unknown character set '%1$s', perhaps -e %2$s; known everywhere are UTF-8, "
                  "SHIFT_JIS, EUC-JP, WINDOWS-1252, ISO-8859-1, GBK, BIG5, CP949, UTF-16LE, "
                  "UTF-16BE and Windows code page numbers"),
                name, nearest);
}

/// A converter that could not be opened for lack of memory or descriptors.
Status NoResources(const Converted& converted) { return Status::Unfiled(converted.error); }

/// Why the rewriter cannot serve the character set `name`: a refusal, or a converter that
/// could not be opened; success where it can.
Status Unservable(std::string_view name, const CharsetNames& names) {
  if (name.find('/') != std::string_view::npos) {
    return Status::Refusal("", Format(_("-e takes the name of a character set alone: '%s' would "
                                        "write something other than TEXT"),
                                      name));
  }
  // Names are letters, digits and a few signs. A converter may take " UTF-8" for UTF-8, or
  // read options after a comma, but nobody means them.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
               std::string_view("-_.:+()").find(c) != std::string_view::npos;
      })) {
    return Status::Refusal("", UnknownError(name), MakeError(PrecommaError::kUnknownCharset));
  }
  const auto not_ascii_layout = [&] {
    // TRANSLATORS: %s is a character set, as "SHIFT_JIS" or "code page 50220".
    return Status::Refusal("", Format(_("cannot rewrite %s, where a comma or line end is not "
                                        "the byte it is in ASCII; convert INPUT to UTF-8 first"),
                                      Described(name)));
  };
  if (names.shifts) {
    return Status::Refusal("", Format(_("cannot rewrite %s, where a comma or line end may be part "
                                        "of another character; convert INPUT to UTF-8 first"),
                                      Described(name)));
  }
  if (names.layout == Layout::kUtf16) {
    return Status::Refusal(
        "", _("name the byte order, UTF-16LE or UTF-16BE: INPUT has no byte-order mark to tell"));
  }
  if (names.layout != Layout::kBytes) return {};
  if (Wide(AsciiUpper(name), names.code_page)) return not_ascii_layout();
  // A comma and a line end must be the bytes the rewriter looks for, as in ASCII.
  const Converted probe = SystemRecode(",\nA", LookUpCharset("UTF-8"), names);
  if (probe.outcome == Conversion::kNoResources) return NoResources(probe);
  if (probe.outcome == Conversion::kUnknownTo)
    return Status::Refusal("", UnknownError(name), MakeError(PrecommaError::kUnknownCharset));
  if (probe.outcome != Conversion::kDone || probe.text != ",\nA") return not_ascii_layout();
  return {};
}

const CharsetNames kUtf8Names{65001, "UTF-8", Layout::kBytes, false};

/// Takes a set that no alias names by what its converter does with it: one that writes
/// characters as UTF-8 does is UTF-8, whatever its name; one whose bytes for a character
/// depend on the characters around it, or hold bytes that ASCII gives its punctuation,
/// shifts between sets.
CharsetNames Probed(CharsetNames names) {
  constexpr std::string_view kProbe = "\xC3\xA9\xE5\xBC\xB7\xF0\x9F\x98\x80";
  if (const Converted out = SystemRecode(kProbe, kUtf8Names, names);
      out.outcome == Conversion::kDone && out.text == kProbe) {
    names.iconv = "UTF-8";
    names.code_page = 65001;
    return names;
  }
  // é, ж, 強, ア, 가, €
  constexpr std::string_view kCharacters[] = {"\xC3\xA9",     "\xD0\xB6",     "\xE5\xBC\xB7",
                                              "\xE3\x82\xA2", "\xEA\xB0\x80", "\xE2\x82\xAC"};
  for (std::string_view first : kCharacters) {
    const Converted alone = SystemRecode(first, kUtf8Names, names);
    if (alone.outcome != Conversion::kDone) continue;
    const std::string doubled = std::string(first) + std::string(first);
    const bool low = std::any_of(alone.text.begin(), alone.text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x30; });
    const Converted twice = low ? Converted{} : SystemRecode(doubled, kUtf8Names, names);
    if (low || twice.outcome != Conversion::kDone || twice.text != alone.text + alone.text) {
      names.shifts = true;
      break;
    }
  }
  return names;
}

/// `utf8` written in `target`, where the same characters come back from it: no '?', no
/// look-alike.
Converted WriteExactly(std::string_view utf8, const CharsetNames& target) {
  Converted written = SystemRecode(utf8, kUtf8Names, target);
  if (written.outcome != Conversion::kDone) return written;
  Converted back = SystemRecode(written.text, target, kUtf8Names);
  if (back.outcome == Conversion::kNoResources) return back;
  if (back.outcome != Conversion::kDone || back.text != utf8) {
    written.outcome = Conversion::kUnwritable;
  }
  return written;
}

/// The bytes that the rewriter and line ends give a meaning to.
constexpr std::string_view kSeparators = ",\r\n";

/// Whether `encoded`, `utf8` written in a legacy set, holds as many commas, carriage returns
/// and line feeds as `utf8` does: none is part of another character.
bool KeepsSeparators(std::string_view utf8, std::string_view encoded) {
  return std::all_of(kSeparators.begin(), kSeparators.end(), [&](char separator) {
    return std::count(utf8.begin(), utf8.end(), separator) ==
           std::count(encoded.begin(), encoded.end(), separator);
  });
}

/// Whether `character` is written in the legacy set `target` as bytes that mean it alone and
/// read back as it: no look-alike, no private-use or C1 character, no comma or line end inside.
bool WritesAlone(std::string_view character, const CharsetNames& target) {
  const Converted out = WriteExactly(character, target);
  return out.outcome == Conversion::kDone &&
         (target.iconv == "UTF-8" || (FindForeign(character) == std::string_view::npos &&
                                      KeepsSeparators(character, out.text)));
}

/// The first of the other forms of `code` that `target` writes alone; empty where it has none.
std::string FormIn(char32_t code, const CharsetNames& target) {
  for (std::string& form : VariantsOf(code)) {
    if (WritesAlone(form, target)) return std::move(form);
  }
  return {};
}

/// `code` as a message names it, as "U+5F3A".
std::string CodePointName(char32_t code) {
  char number[16];
  (void)std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
  return number;
}

/// Why `utf8` cannot be written in `to`, naming the first character that cannot, and the form
/// of it that the set has, where it has one.
std::string Unwritable(std::string_view utf8, std::string_view to, const CharsetNames& target) {
  for (size_t at = 0; at < utf8.size();) {
    const auto [code, length] = CodePointAt(utf8.substr(at));
    const std::string_view character = utf8.substr(at, length);
    if (!WritesAlone(character, target)) {
      if (const std::string form = FormIn(code, target); !form.empty()) {
        return Format(
            // TRANSLATORS: %1$s is a character of TEXT, %2$s its code point, %3$s a character
            // set, %4$s another form of the character that the set has, %5$s its code point.
            _("TEXT's %1$s (%2$s) cannot be written in %3$s, whose form of it is %4$s (%5$s)"),
            character, CodePointName(code), Described(to), form,
            CodePointName(CodePointAt(form).first));
      }
      // TRANSLATORS: %1$s is a character of TEXT, %2$s its code point, %3$s a character set.
      return Format(_("TEXT's %1$s (%2$s) cannot be written in %3$s"), character,
                    CodePointName(code), Described(to));
    }
    at += length;
  }
  return Format(_("TEXT cannot be written in %s"), Described(to));
}

/// Appends the code unit `unit` in the byte order asked for.
void AppendUnit(std::string* out, unsigned unit, bool big_endian) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out->push_back(big_endian ? high : low);
  out->push_back(big_endian ? low : high);
}

/// Encodes `utf8`, which must be valid, as UTF-16 without a byte-order mark.
std::string Utf16Of(std::string_view utf8, bool big_endian) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    auto [code, length] = CodePointAt(utf8.substr(i));
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      AppendUnit(&out, 0xD800 | code >> 10, big_endian);
      code = 0xDC00 | (code & 0x3FF);
    }
    AppendUnit(&out, code, big_endian);
  }
  return out;
}

}  // namespace

// Counted in blocks small enough for a byte to count each, which the compiler makes vector
// code of: every chunk of the input is counted so.
size_t CountLineEnds(std::string_view bytes) {
  size_t lines = 0;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = std::min(bytes.size(), at + 255);
    unsigned char block = 0;
    for (; at < end; ++at) block = static_cast<unsigned char>(block + (bytes[at] == '\n' ? 1 : 0));
    lines += block;
  }
  return lines;
}

size_t FindForeign(std::string_view utf8) {
  for (size_t at = 0; at < utf8.size(); ++at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0xC2) continue;
    const auto next = at + 1 < utf8.size() ? static_cast<unsigned char>(utf8[at + 1]) : 0;
    // U+0080 to U+009F; U+E000 to U+F8FF; planes 15 and 16.
    if ((lead == 0xC2 && next < 0xA0) || lead == 0xEE || (lead == 0xEF && next < 0xA4) ||
        (lead == 0xF3 && next >= 0xB0) || lead == 0xF4) {
      return at;
    }
  }
  return std::string_view::npos;
}

bool IsValidUtf8(std::string_view text) {
  Utf8Scan check;
  check.Feed(text);
  check.Finish();
  return check.invalid_line() == 0;
}

void StreamDecoder::Feed(std::string_view chunk, bool at_end) {
  if (invalid_line_ != 0 || error_) return;
  // A character cut short is finished with the start of the next chunk.
  std::string joined;
  if (!pending_.empty()) {
    joined = pending_;
    joined.append(chunk);
    chunk = joined;
  }
  const size_t taken = Decode(chunk, at_end);
  if (invalid_line_ != 0) return;
  lines_ += CountLineEnds(chunk.substr(0, taken));
  pending_.assign(chunk.substr(taken));
}

std::string ForMessage(std::string_view utf8, std::string_view charset) {
  if (IsUtf8(charset)) return std::string(utf8);
  std::string message;
  for (size_t at = 0; at < utf8.size();) {
    const size_t length = CodePointAt(utf8.substr(at)).second;
    const StatusOr<std::string> written = Recode(utf8.substr(at, length), "UTF-8", charset);
    message += written.ok() ? *written : "?";
    at += length;
  }
  return message;
}

std::string InOwnForm(std::string_view utf8, std::string_view charset) {
  const CharsetNames target = LookUpCharset(charset);
  if (target.layout != Layout::kBytes || target.iconv == "UTF-8") return {};
  std::string mended;
  bool changed = false;
  for (size_t at = 0; at < utf8.size();) {
    const auto [code, length] = CodePointAt(utf8.substr(at));
    const std::string_view character = utf8.substr(at, length);
    at += length;
    if (WritesAlone(character, target)) {
      mended += character;
      continue;
    }
    const std::string form = FormIn(code, target);
    if (form.empty()) return {};
    mended += form;
    changed = true;
  }
  return changed ? mended : std::string();
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

CharsetNames LookUpCharset(std::string_view name) {
  const std::string upper = AsciiUpper(name);
  if (IsNumber(name)) {
    const auto code_page = static_cast<unsigned>(std::stoul(upper));
    // A number that an alias knows means what the alias's name does: Windows has no 51932
    // of its own, only EUC-JP as 20932.
    for (const Alias& alias : kAliases) {
      if (alias.code_page == code_page) return LookUpCharset(alias.name);
    }
    return {code_page, IconvNameOf(code_page), Layout::kBytes, ShiftsByCodePage(code_page)};
  }
  for (const Alias& alias : kAliases) {
    if (alias.name == upper) {
      return {alias.code_page, std::string(alias.iconv), alias.layout, ShiftsByName(upper)};
    }
  }
  return Probed({0, std::string(name), Layout::kBytes, ShiftsByName(upper)});
}

std::string FromNotepadLabel(std::string_view name, std::string_view system) {
  // The labels of the encodings that Notepad's "Save as" offers, which the guides quote.
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"UNICODE", "UTF-16LE"}, {"UNICODEBIGENDIAN", "UTF-16BE"}, {"UTF8WITHBOM", "UTF-8"}};
  const std::string squashed = Squashed(name);
  if (squashed == "ANSI") return std::string(system);
  for (const auto& [label, charset] : kLabels) {
    if (squashed == label) return std::string(charset);
  }
  return std::string(name);
}

bool IsUtf8(std::string_view name) { return LookUpCharset(name).iconv == "UTF-8"; }

bool IsMultibyte(std::string_view name) {
  constexpr unsigned kMultibyte[] = {932, 936, 949, 950, 1361, 20932, 54936, 65001};
  const CharsetNames names = LookUpCharset(name);
  // Sets that only iconv knows by these names, and those that shift, take several too.
  return std::find(std::begin(kMultibyte), std::end(kMultibyte), names.code_page) !=
             std::end(kMultibyte) ||
         names.shifts || names.iconv.starts_with("EUC") || names.iconv.starts_with("BIG5");
}

std::string Described(std::string_view name) {
  return IsNumber(name) ? Format(_("code page %s"), name) : std::string(name);
}

StatusOr<std::string> Recode(std::string_view text, std::string_view from, std::string_view to) {
  const CharsetNames target = LookUpCharset(to);
  if (Status unservable = Unservable(to, target); !unservable.ok()) return unservable;
  // Checked here first, on every path: a converter may pass UTF-8 to UTF-8 unchecked.
  std::string utf8;
  const CharsetNames source = LookUpCharset(from);
  if (source.iconv == "UTF-8") {
    utf8 = text;
  } else if (Converted decoded = SystemRecode(text, source, kUtf8Names);
             decoded.outcome != Conversion::kDone) {
    if (decoded.outcome == Conversion::kNoResources) return NoResources(decoded);
    if (decoded.outcome == Conversion::kUnknownFrom) {
      return Status::Refusal("", UnknownError(from), MakeError(PrecommaError::kUnknownCharset));
    }
    return Status::Refusal("", Format(_("TEXT is not valid %s"), Described(from)));
  } else {
    utf8 = std::move(decoded.text);
  }
  if (!IsValidUtf8(utf8)) {
    return Status::Refusal("", Format(_("TEXT is not valid %s"), Described(from)));
  }
  if (target.layout == Layout::kUtf16Le || target.layout == Layout::kUtf16Be) {
    return Utf16Of(utf8, target.layout == Layout::kUtf16Be);
  }
  Converted written = WriteExactly(utf8, target);
  switch (written.outcome) {
    case Conversion::kDone:
      if (target.iconv != "UTF-8" &&
          (FindForeign(utf8) != std::string_view::npos || !KeepsSeparators(utf8, written.text))) {
        return Status::Refusal("", Unwritable(utf8, to, target));
      }
      return std::move(written.text);
    case Conversion::kUnknownFrom:
    case Conversion::kUnknownTo:
      return Status::Refusal("", UnknownError(to), MakeError(PrecommaError::kUnknownCharset));
    case Conversion::kNoResources:
      return NoResources(written);
    case Conversion::kInvalidText:
    case Conversion::kUnwritable:
      break;
  }
  return Status::Refusal("", Unwritable(utf8, to, target));
}

}  // namespace precomma
