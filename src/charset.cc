#include "charset.h"

#include <algorithm>
#include <cctype>

namespace precomma {

namespace {

struct Alias {
  std::string_view name;
  unsigned code_page;
  std::string_view iconv;
};

// Where Windows extends a standard character set, as CP932 does Shift_JIS, both names mean
// Windows' form, so that one command gives the same bytes everywhere.
constexpr Alias kAliases[] = {
    {"UTF-8", 65001, "UTF-8"},
    {"UTF8", 65001, "UTF-8"},
    {"SHIFT_JIS", 932, "CP932"},
    {"SHIFT-JIS", 932, "CP932"},
    {"SJIS", 932, "CP932"},
    {"CP932", 932, "CP932"},
    {"WINDOWS-31J", 932, "CP932"},
    {"EUC-JP", 20932, "EUC-JP"},
    {"WINDOWS-1252", 1252, "CP1252"},
    {"CP1252", 1252, "CP1252"},
    {"ISO-8859-1", 28591, "ISO-8859-1"},
    {"LATIN1", 28591, "ISO-8859-1"},
    {"GBK", 936, "GBK"},
    {"CP936", 936, "GBK"},
    {"BIG5", 950, "CP950"},
    {"CP950", 950, "CP950"},
    {"EUC-KR", 949, "CP949"},
    {"CP949", 949, "CP949"},
};

bool IsNumber(std::string_view name) {
  return !name.empty() && name.size() <= 5 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The character set as a message names it.
std::string Described(std::string_view name) {
  return IsNumber(name) ? "code page " + std::string(name) : std::string(name);
}

}  // namespace

CharsetNames LookUpCharset(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (IsNumber(name)) {
    const auto code_page = static_cast<unsigned>(std::stoul(upper));
    for (const Alias& alias : kAliases) {
      if (alias.code_page == code_page) return {code_page, std::string(alias.iconv)};
    }
    return {code_page, "CP" + upper};
  }
  for (const Alias& alias : kAliases) {
    if (alias.name == upper) return {alias.code_page, std::string(alias.iconv)};
  }
  return {0, std::string(name)};
}

Recoded Recode(std::string_view text, std::string_view from, std::string_view to) {
  Recoded recoded;
  switch (SystemRecode(text, LookUpCharset(from), LookUpCharset(to), &recoded.text)) {
    case Conversion::kDone:
      break;
    case Conversion::kUnknownFrom:
      recoded.error = "unknown character set '" + std::string(from) + "'";
      break;
    case Conversion::kUnknownTo:
      recoded.error = "unknown character set '" + std::string(to) + "'";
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
