#ifndef PRECOMMA_LANGUAGE_MODEL_H_
#define PRECOMMA_LANGUAGE_MODEL_H_

#include <cstddef>
#include <string_view>

namespace precomma {

/// The language that text in a legacy character set is most likely written in.
enum class Language {
  kJapanese,
  kSimplifiedChinese,
  kTraditionalChinese,
  kKorean,
  /// The languages of Western Europe, in Latin letters.
  kLatin,
  /// Any: the best of the languages above for each character, and the letters of the other
  /// alphabets. For UTF-8, and for sets whose language is not known.
  kAny,
};

/// How likely a reading of some bytes is as text: the sum of the natural logarithms of the
/// probabilities of its characters beyond ASCII, and how many there are. The same bytes read
/// in two sets compare by their sums: the larger the likelier.
struct Likelihood {
  double log_sum = 0;
  size_t characters = 0;
  /// Of them, kana: what Japanese text has and Chinese has not, where ideographs read in
  /// either.
  size_t kana = 0;
  /// Of them, those that text of the language uses: the characters that its tables rank,
  /// kana, and signs (in Western text, beside an ASCII letter). Where none is, the reading is
  /// of characters that text hardly uses.
  size_t usual = 0;
  /// The language that the characters were weighed as text of.
  Language language = Language::kAny;

  /// The mean per character beyond ASCII; 0 where there is none.
  double PerCharacter() const;
};

/// How likely `utf8`, the valid UTF-8 reading of some lines in a character set, is as text of
/// `language`: frequent characters of the language count most, those of another language
/// next to nothing, and for kLatin a character beyond ASCII beside another counts little, as
/// accented letters stand alone among ASCII ones.
Likelihood Read(std::string_view utf8, Language language);

/// How likely `utf8` is as text of the language its characters show, whatever set it was read
/// in: the likeliest of `usual`, the language of that set, and the languages whose scripts
/// it holds (kana Japanese, hangul Korean, ideographs Japanese but in a Korean set, accented
/// letters the Latin languages). Kana read from GBK are Japanese text, as from Shift_JIS.
Likelihood ReadAsText(std::string_view utf8, Language usual);

}  // namespace precomma

#endif  // PRECOMMA_LANGUAGE_MODEL_H_
