/*
 * Feeds all the bytes to uchardet at once and turns the name it settles on into one that -e takes,
 * with plain ASCII as empty.
 */
#include "charset/charset_detector.h"

#include <uchardet/uchardet.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace precomma {

namespace {

/// uchardet's names for sets that -e knows by another, or for none.
constexpr std::pair<std::string_view, std::string_view> kRenamed[] = {
    {"UHC", "CP949"},
    {"EUC-KR", "CP949"},
    {"GB2312", "GBK"},
    {"EUC-CN", "GBK"},
    {"ISO-8859-1", "WINDOWS-1252"},
    {"ASCII", ""},
};

}  // namespace

std::string DetectCharset(std::string_view bytes) {
  const std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(
      uchardet_new(), uchardet_delete);
  if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return {};
  uchardet_data_end(detector.get());
  std::string name = uchardet_get_charset(detector.get());
  // No name on the right is also on the left, so the loop may run on after a match: UHC stays
  // CP949.
  for (const auto& [theirs, ours] : kRenamed) {
    if (name == theirs) name = ours;
  }
  return name;
}

}  // namespace precomma
