#include "charset/variants.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace precomma {

namespace {

struct Variant {
  uint16_t code;
  // Read through the table that the included file defines.
  // cppcheck-suppress unusedStructMember
  uint16_t variant;
};

#include "charset/variants.inc"

/// `code`, of the Basic Multilingual Plane beyond U+07FF as every form in the table is, in
/// UTF-8.
std::string Utf8Of(uint16_t code) {
  return {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
          static_cast<char>(0x80 | (code & 0x3F))};
}

}  // namespace

std::vector<std::string> VariantsOf(char32_t code) {
  const auto first =
      std::lower_bound(std::begin(kVariants), std::end(kVariants), code,
                       [](const Variant& entry, char32_t wanted) { return entry.code < wanted; });
  std::vector<std::string> forms;
  for (auto at = first; at != std::end(kVariants) && at->code == code; ++at) {
    forms.push_back(Utf8Of(at->variant));
  }
  return forms;
}

}  // namespace precomma
