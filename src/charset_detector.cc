#include "charset_detector.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <memory>

#include "charset.h"

namespace precomma {

namespace {

/// uchardet's names for sets that -e knows by another.
constexpr std::pair<std::string_view, std::string_view> kRenamed[] = {
    {"UHC", "CP949"},
    {"GB2312", "GBK"},
    {"EUC-CN", "GBK"},
    {"HZ-GB-2312", "HZ"},
    {"ISO-8859-1", "WINDOWS-1252"},
};

/// The code page of a set of several bytes a character, which tells such sets apart; 0 for a
/// set of one byte a character.
unsigned MultibyteCodePage(std::string_view name) {
  constexpr unsigned kMultibyte[] = {932, 936, 949, 950, 1361, 20932, 54936, 65001};
  const CharsetNames names = LookUpCharset(name);
  if (std::find(std::begin(kMultibyte), std::end(kMultibyte), names.code_page) !=
      std::end(kMultibyte)) {
    return names.code_page;
  }
  // Sets that only iconv knows, and those that shift: apart from all others.
  if (names.shifts || name == "EUC-TW") return 1;
  return 0;
}

}  // namespace

std::string DetectCharset(std::string_view bytes) {
  const std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(
      uchardet_new(), uchardet_delete);
  if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return {};
  uchardet_data_end(detector.get());
  std::string name = uchardet_get_charset(detector.get());
  for (const auto& [theirs, ours] : kRenamed) {
    if (name == theirs) name = ours;
  }
  return MultibyteCodePage(name) != 0 ? name : std::string();
}

bool DiffersInLayout(std::string_view a, std::string_view b) {
  const unsigned first = MultibyteCodePage(a);
  const unsigned second = MultibyteCodePage(b);
  return (first != 0 || second != 0) && first != second;
}

}  // namespace precomma
