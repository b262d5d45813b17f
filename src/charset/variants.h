#ifndef PRECOMMA_CHARSET_VARIANTS_H_
#define PRECOMMA_CHARSET_VARIANTS_H_

#include <string>
#include <vector>

namespace precomma {

/// The other forms of the ideograph `code` that a legacy set of East Asia holds, by Unihan's
/// variants, the likeliest meant first: the traditional or simplified form, then forms drawn
/// otherwise, then forms of the same meaning; each in UTF-8. None for a character that has
/// none.
std::vector<std::string> VariantsOf(char32_t code);

}  // namespace precomma

#endif  // PRECOMMA_CHARSET_VARIANTS_H_
