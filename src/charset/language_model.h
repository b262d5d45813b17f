#ifndef PRECOMMA_LANGUAGE_MODEL_H_
#define PRECOMMA_LANGUAGE_MODEL_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace precomma {

/// The languages whose voice banks the model knows, by the text of their names and aliases.
enum class Language {
  kJapanese,
  kSimplifiedChinese,
  kTraditionalChinese,
  kKorean,
  /// The languages of Western Europe, in Latin letters.
  kLatin,
};

/// How many languages there are.
inline constexpr size_t kLanguages = 5;

/// The natural log of how likely `utf8`, the valid UTF-8 reading of some lines of a voice
/// bank, is as the text of a bank in `language`: of each character beyond ASCII and of each
/// step into or out of one, by how often bank text of the language has them. The same bytes
/// read in two sets compare by these: the larger the likelier.
double LogLikelihood(std::string_view utf8, Language language);

/// LogLikelihood in each language that `wanted` marks, the text read once for all; 0 for the
/// others.
std::array<double, kLanguages> LogLikelihoods(std::string_view utf8,
                                              const std::array<bool, kLanguages>& wanted);

/// Whether `utf8` holds kana, which Japanese text has and Chinese has not.
bool HasKana(std::string_view utf8);

/// How many characters beyond ASCII `utf8` has.
size_t CharactersBeyondAscii(std::string_view utf8);

}  // namespace precomma

#endif  // PRECOMMA_LANGUAGE_MODEL_H_
