#include "charset/language_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>

#include "charset/utf8_scan.h"

namespace precomma {

namespace {

struct CharacterRank {
  char32_t code;
  // Read by RankIn, through the tables that the included file defines.
  // cppcheck-suppress unusedStructMember
  uint16_t rank;
};

#include "charset/language_frequencies.inc"

/// Ranks of rarer characters than this are not in the tables.
constexpr double kRanked = 4096;
/// How far down the ranks the probability starts to fall off: the few most frequent
/// characters differ less than a first rank over a tenth would say.
constexpr double kRankOffset = 20;

/// The log of the probability of the character of rank `rank`, by Zipf's law over the ranked
/// characters.
double ZipfLog(double rank) {
  static const double normaliser = [] {
    double sum = 1 / kRankOffset;
    for (int rank = 1; rank < static_cast<int>(kRanked); ++rank) sum += 1 / (rank + kRankOffset);
    return std::log(sum);
  }();
  return -std::log(rank + kRankOffset) - normaliser;
}

/// The rank of `code` in `table`, or -1 where it has none.
int RankIn(std::span<const CharacterRank> table, char32_t code) {
  const auto at = std::lower_bound(
      table.begin(), table.end(), code,
      [](const CharacterRank& entry, char32_t wanted) { return entry.code < wanted; });
  return at != table.end() && at->code == code ? at->rank : -1;
}

bool Within(char32_t code, char32_t first, char32_t last) { return code >= first && code <= last; }

bool IsKana(char32_t c) { return Within(c, 0x3040, 0x30FF) || Within(c, 0x31F0, 0x31FF); }
bool IsHalfWidthKana(char32_t c) { return Within(c, 0xFF66, 0xFF9F); }
bool IsHangul(char32_t c) { return Within(c, 0xAC00, 0xD7A3); }
bool IsJamo(char32_t c) { return Within(c, 0x1100, 0x11FF) || Within(c, 0x3130, 0x318F); }
bool IsIdeograph(char32_t c) {
  return Within(c, 0x3400, 0x4DBF) || Within(c, 0x4E00, 0x9FFF) || Within(c, 0xF900, 0xFAFF) ||
         Within(c, 0x20000, 0x3FFFF);
}
/// Punctuation, symbols and full-width forms, which the East Asian sets share.
bool IsEastAsianSign(char32_t c) {
  return Within(c, 0x2010, 0x2BFF) || Within(c, 0x3000, 0x303F) || Within(c, 0x3200, 0x33FF) ||
         Within(c, 0xFF01, 0xFF65) || Within(c, 0xFFE0, 0xFFEF) || Within(c, 0x0391, 0x03C9) ||
         Within(c, 0x0401, 0x0451);
}
/// A letter that no Latin language counts among its frequent ones.
constexpr double kRareLatinLetter = -9;
/// A sign of Windows-1252 beyond ASCII: punctuation and symbols, which names seldom hold.
constexpr double kLatinSign = -10;
/// A sign within a word, touching a letter: rarer still...
constexpr double kSignInWord = -4;
/// ...but for the apostrophe that typeset text writes, which is one of the word's letters
/// (l’été, ’t Hooft), as likely as a common accented one.
constexpr char32_t kApostrophe = 0x2019;
constexpr double kApostropheInWord = -5;

/// Signs of Windows-1252 and ISO-8859-1 beyond ASCII, other than letters.
bool IsLatinSign(char32_t c) {
  return Within(c, 0x00A0, 0x00BF) || c == 0xD7 || c == 0xF7 || Within(c, 0x02C6, 0x02DC) ||
         Within(c, 0x2010, 0x203A) || c == 0x20AC || c == 0x2122;
}
/// Letters of the alphabets that no table ranks.
bool IsOtherLetter(char32_t c) {
  return Within(c, 0x0100, 0x024F) || Within(c, 0x0370, 0x052F) || Within(c, 0x0590, 0x06FF) ||
         Within(c, 0x0E00, 0x0E7F) || Within(c, 0x1E00, 0x1EFF);
}

// The logs of the probabilities of what no table ranks, in the language whose text they are.
/// A character of another language's script.
constexpr double kForeign = -18;
/// A rare ideograph.
constexpr double kRareIdeograph = -13;
/// A syllable of a language's own script that text hardly uses: no likelier than the rarest
/// that the tables rank (about -10), or Shift_JIS's kanji read in CP949 as syllables of UHC's
/// own read likelier than in Shift_JIS itself.
constexpr double kRareSyllable = -10;
/// A sign of the East Asian sets, in Chinese or Korean, whose tables rank ideographs and
/// syllables alone.
constexpr double kSign = -8;
/// Kana are a third of Japanese text, and the whole of many a voice bank's names: each of
/// them is at least so likely, whatever its rank among all characters.
constexpr double kKana = -4;
/// Names and aliases hold fewer signs than running text, from which the ranks come.
constexpr double kNameSign = -3;
/// A character of a Japanese reading that holds no kana at all...
constexpr double kWithoutKana = -0.7;
/// ...of so many characters at least: a romaji bank's few aliases in kanji (息, 強) have none.
constexpr size_t kKanaExpected = 4;
/// Half-width katakana are a legacy of old systems, rarer than their full-width forms.
constexpr double kHalfWidth = -0.5;
/// Half-width katakana or signs touching a Latin letter or a full-width character, or followed by
/// one of the signs from 0x40 to 0x7E: Japanese puts a space or a sign between, while a Latin
/// word's accented capitals, read in Shift_JIS, are half-width katakana among its letters,
/// and a double-byte character of another set is a half-width katakana and the byte after it,
/// or part of a full-width character with the bytes beside it.
constexpr double kKanaInLatinWord = -9;
/// A letter of an alphabet that no table ranks.
constexpr double kOtherLetter = -6;
/// A character beyond ASCII next to another: rare in the Latin languages, where an accented
/// letter stands among ASCII ones, and the rule in a reading of a multibyte set's bytes in a
/// single-byte one.
constexpr double kLatinRun = -3;
/// A capital letter after a small one or another beyond ASCII: capitals start words, or fill
/// them.
constexpr double kLatinCapital = -3;
/// A run of two or more characters beyond ASCII that no ASCII letter touches: the words of
/// the Latin languages hold ASCII letters (of the French, German, Spanish and Portuguese
/// dictionaries' words, one has such a run: "çà"), while a double-byte character read in
/// Windows-1252 is two such characters, standing alone as an alias does.
constexpr double kLoneLatinRun = -10;

bool IsAsciiLetter(char32_t c) { return Within(c | 0x20, 'a', 'z'); }
/// A character of a double-byte set's two bytes: beyond ASCII, and not among the half-width
/// forms that Shift_JIS writes in one.
bool IsFullWidth(char32_t c) { return c >= 0x80 && !Within(c, 0xFF61, 0xFF9F); }

double JapaneseSignLog(char32_t c) {
  return std::max(ZipfLog(RankIn(kJapaneseRanks, c)), ZipfLog(kRanked)) + kNameSign;
}

/// `before` and `after` are the characters around `c`, 0 for none.
double JapaneseLog(char32_t c, char32_t before, char32_t after) {
  if (IsKana(c)) return std::max(kKana, ZipfLog(std::max(RankIn(kJapaneseRanks, c), 0)));
  if (Within(c, 0xFF61, 0xFF9F)) {
    // What follows may be the second byte of a character of another set; a full-width
    // character beside it, one that a double-byte set's bytes make of its other byte.
    const bool in_word = IsAsciiLetter(before) || Within(after, 0x40, 0x7E) ||
                         IsFullWidth(before) || IsFullWidth(after);
    const double alone = IsHalfWidthKana(c) ? kKana : JapaneseSignLog(c);
    return alone + kHalfWidth + (in_word ? kKanaInLatinWord : 0);
  }
  if (IsEastAsianSign(c)) return JapaneseSignLog(c);
  if (const int rank = RankIn(kJapaneseRanks, c); rank >= 0) return ZipfLog(rank);
  return IsIdeograph(c) ? kRareIdeograph : kForeign;
}

double ChineseLog(std::span<const CharacterRank> table, char32_t c) {
  if (const int rank = RankIn(table, c); rank >= 0) return ZipfLog(rank);
  if (IsEastAsianSign(c)) return kSign;
  return IsIdeograph(c) ? kRareIdeograph : kForeign;
}

double KoreanLog(char32_t c) {
  if (const int rank = RankIn(kKoreanRanks, c); rank >= 0) return ZipfLog(rank);
  if (IsHangul(c) || IsJamo(c)) return kRareSyllable;
  if (IsEastAsianSign(c)) return kSign;
  return IsIdeograph(c) ? kRareIdeograph : kForeign;
}

bool IsLatinCapital(char32_t c) {
  return (Within(c, 0xC0, 0xDE) && c != 0xD7) || c == 0x152 || c == 0x160 || c == 0x17D ||
         c == 0x178;
}

/// `before` and `after` are the characters around `c`, 0 for none.
double LatinLog(char32_t c, char32_t before, char32_t after) {
  const double run = before >= 0x80 ? kLatinRun : 0;
  if (const int order = RankIn(kLatinRanks, c); order >= 0) {
    const bool after_small = Within(before, 'a', 'z') || before >= 0x80;
    return run - std::log(order + 8.0) - 1 + (IsLatinCapital(c) && after_small ? kLatinCapital : 0);
  }
  if (Within(c, 0xC0, 0xFF) || c == 0x178 || c == 0x192) return run + kRareLatinLetter;
  if (IsLatinSign(c)) {
    const bool in_word = IsAsciiLetter(before) || IsAsciiLetter(after);
    if (c == kApostrophe && in_word) return run + kApostropheInWord;
    return run + kLatinSign + (in_word ? kSignInWord : 0);
  }
  return kForeign;
}

double AnyLog(char32_t c, char32_t before, char32_t after) {
  const double best =
      std::max({JapaneseLog(c, before, after), ChineseLog(kSimplifiedChineseRanks, c),
                ChineseLog(kTraditionalChineseRanks, c), KoreanLog(c), LatinLog(c, before, after)});
  return IsOtherLetter(c) ? std::max(best, kOtherLetter) : best;
}

double LogOf(char32_t c, Language language, char32_t before, char32_t after) {
  switch (language) {
    case Language::kJapanese:
      return JapaneseLog(c, before, after);
    case Language::kSimplifiedChinese:
      return ChineseLog(kSimplifiedChineseRanks, c);
    case Language::kTraditionalChinese:
      return ChineseLog(kTraditionalChineseRanks, c);
    case Language::kKorean:
      return KoreanLog(c);
    case Language::kLatin:
      return LatinLog(c, before, after);
    case Language::kAny:
      break;
  }
  return AnyLog(c, before, after);
}

/// Whether text of `language` uses `c`, between `before` and `after`: its tables rank it, or
/// it is kana in Japanese, or a sign, which Western text holds only beside an ASCII letter.
bool IsUsual(char32_t c, Language language, char32_t before, char32_t after) {
  // A kanji alias (冒) reads in Windows-1252 as a sign and an ASCII one (–`), no word; l’été
  // is one.
  if (language == Language::kLatin && IsLatinSign(c)) {
    return IsAsciiLetter(before) || IsAsciiLetter(after);
  }
  if (IsEastAsianSign(c) || IsLatinSign(c)) return true;
  switch (language) {
    case Language::kJapanese:
      return IsKana(c) || IsHalfWidthKana(c) || RankIn(kJapaneseRanks, c) >= 0;
    case Language::kSimplifiedChinese:
      return RankIn(kSimplifiedChineseRanks, c) >= 0;
    case Language::kTraditionalChinese:
      return RankIn(kTraditionalChineseRanks, c) >= 0;
    case Language::kKorean:
      return RankIn(kKoreanRanks, c) >= 0;
    case Language::kLatin:
      return RankIn(kLatinRanks, c) >= 0;
    case Language::kAny:
      break;
  }
  const auto usual_in = [&](Language one) { return IsUsual(c, one, before, after); };
  return usual_in(Language::kJapanese) || usual_in(Language::kSimplifiedChinese) ||
         usual_in(Language::kTraditionalChinese) || usual_in(Language::kKorean) ||
         usual_in(Language::kLatin);
}

/// Whether the run of characters beyond ASCII that starts at `at` in `utf8`, after `before`,
/// has two or more characters and no ASCII letter on either side.
bool IsLoneRun(std::string_view utf8, size_t at, char32_t before) {
  if (IsAsciiLetter(before)) return false;
  size_t characters = 0;
  for (; at < utf8.size() && static_cast<unsigned char>(utf8[at]) >= 0x80; ++at) {
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80) ++characters;
  }
  return characters >= 2 &&
         !(at < utf8.size() && IsAsciiLetter(static_cast<unsigned char>(utf8[at])));
}

}  // namespace

double Likelihood::PerCharacter() const {
  return characters == 0 ? 0 : log_sum / static_cast<double>(characters);
}

Likelihood Read(std::string_view utf8, Language language) {
  Likelihood likelihood;
  char32_t before = 0;
  for (size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) {
      before = lead;
      ++at;
      continue;
    }
    if (language == Language::kLatin && before < 0x80 && IsLoneRun(utf8, at, before)) {
      likelihood.log_sum += kLoneLatinRun;
    }
    const auto [code, length] = CodePointAt(utf8.substr(at));
    const char32_t after =
        at + length < utf8.size() ? CodePointAt(utf8.substr(at + length)).first : 0;
    likelihood.log_sum += LogOf(code, language, before, after);
    ++likelihood.characters;
    if (IsKana(code) || IsHalfWidthKana(code)) ++likelihood.kana;
    if (IsUsual(code, language, before, after)) ++likelihood.usual;
    before = code;
    at += length;
  }
  // Half of Japanese text is kana, and a voice bank's aliases are: a reading with none is
  // no Japanese that a user saves.
  if (language == Language::kJapanese && likelihood.kana == 0 &&
      likelihood.characters >= kKanaExpected) {
    likelihood.log_sum += kWithoutKana * static_cast<double>(likelihood.characters);
  }
  likelihood.language = language;
  return likelihood;
}

Likelihood ReadAsText(std::string_view utf8, Language usual) {
  if (usual == Language::kAny) return Read(utf8, usual);
  bool shown[static_cast<int>(Language::kAny)] = {};
  shown[static_cast<int>(usual)] = true;
  for (size_t at = 0; at < utf8.size();) {
    if (static_cast<unsigned char>(utf8[at]) < 0x80) {
      ++at;
      continue;
    }
    const auto [code, length] = CodePointAt(utf8.substr(at));
    at += length;
    if (IsKana(code) || IsHalfWidthKana(code)) shown[static_cast<int>(Language::kJapanese)] = true;
    if (IsHangul(code)) shown[static_cast<int>(Language::kKorean)] = true;
    if (IsLatinCapital(code) || RankIn(kLatinRanks, code) >= 0) {
      shown[static_cast<int>(Language::kLatin)] = true;
    }
    // Hanzi read as kanji; a set's own Chinese stays its own, as GBK writes traditional
    // characters only in the rare ones it adds to GB2312. Korean text is hangul: hanja alone
    // are no Japanese that a Korean system saves.
    if (IsIdeograph(code) && usual != Language::kKorean) {
      shown[static_cast<int>(Language::kJapanese)] = true;
    }
  }
  Likelihood best = Read(utf8, usual);
  for (int language = 0; language < static_cast<int>(Language::kAny); ++language) {
    if (!shown[language] || language == static_cast<int>(usual)) continue;
    const Likelihood other = Read(utf8, static_cast<Language>(language));
    if (other.log_sum > best.log_sum) best = other;
  }
  return best;
}

}  // namespace precomma
