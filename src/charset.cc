#include "charset.h"

#include <algorithm>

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
    {"EUC-JP", "EUC-JP", 20932},
    {"EUC-JP", "EUC-JP", 51932},
    {"WINDOWS-1252", "CP1252", 1252},
    {"CP1252", "CP1252", 1252},
    {"ISO-8859-1", "ISO-8859-1", 28591},
    {"LATIN1", "ISO-8859-1", 28591},
    {"GBK", "GBK", 936},
    {"CP936", "GBK", 936},
    {"GB18030", "GB18030", 54936},
    {"BIG5", "CP950", 950},
    {"CP950", "CP950", 950},
    {"EUC-KR", "CP949", 949},
    {"CP949", "CP949", 949},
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

constexpr char kNotAsciiLayout[] =
    ", where a comma or line end is not the byte it is in ASCII; convert INPUT to UTF-8 first";

std::string UnknownError(std::string_view name) {
  return "unknown character set '" + std::string(name) +
         "'; known everywhere are UTF-8, SHIFT_JIS, EUC-JP, WINDOWS-1252, ISO-8859-1, GBK, "
         "BIG5, EUC-KR, UTF-16LE, UTF-16BE and Windows code page numbers";
}

/// Why the rewriter cannot serve the character set `name`, or nothing where it can.
std::string Unservable(std::string_view name, const CharsetNames& names) {
  if (name.find('/') != std::string_view::npos) {
    return "-e takes the name of a character set alone: '" + std::string(name) +
           "' would write something other than TEXT";
  }
  const std::string cannot = "precomma cannot rewrite " + Described(name);

  if (names.shifts) {
    return cannot +
           ", where a comma or line end may be part of another character; convert "
           "INPUT to UTF-8 first";
  }
  if (names.layout == Layout::kUtf16) {
    return "name the byte order, UTF-16LE or UTF-16BE: INPUT has no byte-order mark to tell";
  }
  if (names.layout != Layout::kBytes) return {};
  if (Wide(AsciiUpper(name), names.code_page)) return cannot + kNotAsciiLayout;
  // A comma and a line end must be the bytes the rewriter looks for, as in ASCII.
  std::string probe;
  Conversion conversion = SystemRecode(",\nA", LookUpCharset("UTF-8"), names, &probe);
  if (conversion == Conversion::kUnknownTo) return UnknownError(name);
  if (conversion != Conversion::kDone || probe != ",\nA") {
    return cannot +
           ", where a comma or line end is not the byte it is in ASCII; convert "
           "INPUT to UTF-8 first";
  }
  return {};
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
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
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
  return {0, std::string(name), Layout::kBytes, ShiftsByName(upper)};
}

bool IsUtf8(std::string_view name) { return LookUpCharset(name).iconv == "UTF-8"; }

std::string Described(std::string_view name) {
  return IsNumber(name) ? "code page " + std::string(name) : std::string(name);
}

Recoded Recode(std::string_view text, std::string_view from, std::string_view to) {
  Recoded recoded;
  const CharsetNames target = LookUpCharset(to);
  recoded.error = Unservable(to, target);
  if (!recoded.error.empty()) return recoded;
  if (target.layout == Layout::kUtf16Le || target.layout == Layout::kUtf16Be) {
    recoded = Recode(text, from, "UTF-8");
    if (recoded.error.empty()) {
      recoded.text = Utf16Of(recoded.text, target.layout == Layout::kUtf16Be);
    }
    return recoded;
  }
  switch (SystemRecode(text, LookUpCharset(from), target, &recoded.text)) {
    case Conversion::kDone:
      break;
    case Conversion::kUnknownFrom:
      recoded.error = UnknownError(from);
      break;
    case Conversion::kUnknownTo:
      recoded.error = UnknownError(to);
      break;
    case Conversion::kInvalidText:
      recoded.error = "TEXT is not valid " + Described(from);
      break;
    case Conversion::kUnwritable:
      recoded.error = "TEXT cannot be written in " + Described(to);
      break;
  }
  if (!recoded.error.empty()) recoded.text.clear();
  return recoded;
}

}  // namespace precomma
