#include "charset/language_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include "charset/utf8_scan.h"

namespace precomma {

namespace {

struct CharacterRank {
  char32_t code;
  // Read by Find, through the tables that the included file defines.
  // cppcheck-suppress unusedStructMember
  uint16_t rank;
};

struct CharacterCount {
  char32_t code;
  // cppcheck-suppress unusedStructMember
  uint32_t count;
};

#include "charset/bank_text_counts.inc"
#include "charset/language_frequencies.inc"

/// The classes of characters whose order the model weighs: tools/bank_text_model.py has the
/// same.
enum Class : uint8_t {
  kBoundary,
  kLetter,
  kDigit,
  kSign,
  kKana,
  kHalfWidthKana,
  kHangul,
  kIdeograph,
  kAccented,
  kWideSign,
  kOther,
  kClasses,
};

constexpr bool Within(char32_t code, char32_t first, char32_t last) {
  return code >= first && code <= last;
}

constexpr Class ClassOf(char32_t c) {
  if (c == '\n' || c == '\r') return kBoundary;
  if (c < 0x80) {
    if (Within(c | 0x20, 'a', 'z')) return kLetter;
    return Within(c, '0', '9') ? kDigit : kSign;
  }
  if (Within(c, 0x3041, 0x30FA) || Within(c, 0x30FC, 0x30FF) || Within(c, 0x31F0, 0x31FF)) {
    return kKana;
  }
  if (Within(c, 0xFF66, 0xFF9F)) return kHalfWidthKana;
  if (Within(c, 0xAC00, 0xD7A3) || Within(c, 0x1100, 0x11FF) || Within(c, 0x3130, 0x318F)) {
    return kHangul;
  }
  if (Within(c, 0x3400, 0x4DBF) || Within(c, 0x4E00, 0x9FFF) || Within(c, 0xF900, 0xFAFF) ||
      Within(c, 0x20000, 0x3FFFF) || Within(c, 0x3005, 0x3007)) {
    return kIdeograph;
  }
  if ((Within(c, 0xC0, 0x24F) && c != 0xD7 && c != 0xF7) || c == 0x192 ||
      Within(c, 0x1E00, 0x1EFF)) {
    return kAccented;
  }
  if (Within(c, 0x80, 0xBF) || c == 0xD7 || c == 0xF7 || c == 0x30FB || Within(c, 0x2B0, 0x2FF) ||
      Within(c, 0x2010, 0x2BFF) || Within(c, 0x3000, 0x303F) || Within(c, 0x3200, 0x33FF) ||
      Within(c, 0xFF01, 0xFF65) || Within(c, 0xFFE0, 0xFFEF)) {
    return kWideSign;
  }
  return kOther;
}

/// Roughly how many characters each class beyond ASCII holds: a character that neither the
/// banks nor the prose tables have is one of so many.
constexpr std::array<double, kClasses> kClassSize = {0,     0,     0,   0,    190,  58,
                                                     11500, 30000, 500, 2000, 50000};
/// A step from one class to another that no bank text of the language has: the data hold
/// about 100,000 words in each language, so such a step is at most about that rare.
constexpr double kUnseenStep = 1e-4;
/// The share of a class of characters that prose holds beyond the 4,096 characters that its
/// tables rank.
constexpr double kUnranked = 0.3;
/// How much of a class's characters the banks' counts tell, where the language's banks have
/// any of the class; prose's ranks tell the rest, the characters that the banks lack.
constexpr double kBankShare = 0.75;
/// How far down the ranks the probability starts to fall off, by Zipf's law: the few most
/// frequent characters differ less than a first rank over a tenth would say.
constexpr double kRankOffset = 20;

template <typename Entry>
const Entry* Find(std::span<const Entry> table, char32_t code) {
  const auto at =
      std::lower_bound(table.begin(), table.end(), code,
                       [](const Entry& entry, char32_t wanted) { return entry.code < wanted; });
  return at != table.end() && at->code == code ? &*at : nullptr;
}

/// What a language's tables hold of each class: the banks' counts, prose's ranks summed by
/// Zipf's law, and how many characters prose ranks.
struct ClassTotals {
  std::array<double, kClasses> counted{};
  std::array<double, kClasses> zipf{};
  std::array<double, kClasses> ranked{};
};

/// The totals of `counts` and `ranks`, summed as the program is built: a run would otherwise
/// pay a pass over both tables for each language that it weighs, more than the weighing.
constexpr ClassTotals TotalsOf(std::span<const CharacterCount> counts,
                               std::span<const CharacterRank> ranks) {
  ClassTotals totals;
  for (const CharacterCount& entry : counts) totals.counted[ClassOf(entry.code)] += entry.count;
  for (const CharacterRank& entry : ranks) {
    const Class of = ClassOf(entry.code);
    totals.zipf[of] += 1 / (entry.rank + kRankOffset);
    ++totals.ranked[of];
  }
  return totals;
}

/// One language's bank text: how likely each step between classes is, and each character
/// within its class, as a mix of the banks' counts and of prose's ranks.
class Model {
 public:
  Model(const uint32_t (&steps)[kClasses][kClasses], std::span<const CharacterCount> counts,
        std::span<const CharacterRank> ranks, const ClassTotals& totals)
      : counts_(counts),
        ranks_(ranks),
        counted_(totals.counted),
        zipf_(totals.zipf),
        ranked_(totals.ranked) {
    for (int before = 0; before < kClasses; ++before) {
      double total = 0;
      for (const uint32_t n : steps[before]) total += n;
      for (int now = 0; now < kClasses; ++now) {
        step_[before][now] = std::log((steps[before][now] + kUnseenStep * total) /
                                      (total * (1 + kUnseenStep * static_cast<double>(kClasses))));
        if (total == 0) step_[before][now] = -std::log(static_cast<double>(kClasses));
      }
    }
  }

  /// The log of how likely `now` is after a character of class `before`.
  double Step(Class before, Class now) const { return step_[before][now]; }

  /// The log of how likely `c`, of class `of` beyond ASCII, is among that class's characters.
  double Character(char32_t c, Class of) const {
    const double prose = Prose(c, of);
    if (counted_[of] == 0) return std::log(prose);
    const CharacterCount* counted = Find(counts_, c);
    const double banks = counted != nullptr ? counted->count / counted_[of] : 0;
    return std::log(kBankShare * banks + (1 - kBankShare) * prose);
  }

 private:
  double Prose(char32_t c, Class of) const {
    if (ranked_[of] == 0) return 1 / kClassSize[of];
    if (const CharacterRank* ranked = Find(ranks_, c)) {
      return (1 - kUnranked) / (ranked->rank + kRankOffset) / zipf_[of];
    }
    return kUnranked / std::max(kClassSize[of] - ranked_[of], 1.0);
  }

  std::span<const CharacterCount> counts_;
  std::span<const CharacterRank> ranks_;
  std::array<double, kClasses> counted_;
  std::array<double, kClasses> zipf_;
  std::array<double, kClasses> ranked_;
  double step_[kClasses][kClasses] = {};
};

/// The model of `language`, made the first time it is asked for: a run reads most files in
/// one language or two, and making one costs a pass over its tables.
const Model& ModelOf(Language language) {
  switch (language) {
    case Language::kJapanese: {
      static constexpr ClassTotals kTotals = TotalsOf(kJapaneseCounts, kJapaneseRanks);
      static const Model japanese(kTransitionCounts[0], kJapaneseCounts, kJapaneseRanks, kTotals);
      return japanese;
    }
    case Language::kSimplifiedChinese: {
      static constexpr ClassTotals kTotals =
          TotalsOf(kSimplifiedChineseCounts, kSimplifiedChineseRanks);
      static const Model chinese(kTransitionCounts[1], kSimplifiedChineseCounts,
                                 kSimplifiedChineseRanks, kTotals);
      return chinese;
    }
    case Language::kTraditionalChinese: {
      static constexpr ClassTotals kTotals =
          TotalsOf(kTraditionalChineseCounts, kTraditionalChineseRanks);
      static const Model chinese(kTransitionCounts[2], kTraditionalChineseCounts,
                                 kTraditionalChineseRanks, kTotals);
      return chinese;
    }
    case Language::kKorean: {
      static constexpr ClassTotals kTotals = TotalsOf(kKoreanCounts, kKoreanRanks);
      static const Model korean(kTransitionCounts[3], kKoreanCounts, kKoreanRanks, kTotals);
      return korean;
    }
    case Language::kLatin:
      break;
  }
  static constexpr ClassTotals kTotals = TotalsOf(kLatinCounts, kLatinRanks);
  static const Model latin(kTransitionCounts[4], kLatinCounts, kLatinRanks, kTotals);
  return latin;
}

}  // namespace

std::array<double, kLanguages> LogLikelihoods(std::string_view utf8,
                                              const std::array<bool, kLanguages>& wanted) {
  // The class of each ASCII character, looked up: most of a line is ASCII.
  static const auto ascii = [] {
    std::array<Class, 0x80> classes{};
    for (char32_t c = 0; c < 0x80; ++c) classes[c] = ClassOf(c);
    return classes;
  }();
  std::array<double, kLanguages> logs{};
  const auto add = [&](Class before, Class now, char32_t code) {
    for (size_t language = 0; language < kLanguages; ++language) {
      if (!wanted[language]) continue;
      const Model& model = ModelOf(static_cast<Language>(language));
      logs[language] += model.Step(before, now) + (now >= kKana ? model.Character(code, now) : 0);
    }
  };
  Class before = kBoundary;
  for (size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) {
      // Steps between ASCII characters are the same in every reading of the same bytes.
      if (before >= kKana) add(before, ascii[lead], lead);
      before = ascii[lead];
      ++at;
      continue;
    }
    const auto [code, length] = CodePointAt(utf8.substr(at));
    at += length;
    const Class now = ClassOf(code);
    add(before, now, code);
    before = now;
  }
  if (before >= kKana) add(before, kBoundary, 0);
  return logs;
}

double LogLikelihood(std::string_view utf8, Language language) {
  std::array<bool, kLanguages> wanted{};
  wanted[static_cast<size_t>(language)] = true;
  return LogLikelihoods(utf8, wanted)[static_cast<size_t>(language)];
}

bool HasKana(std::string_view utf8) {
  for (size_t at = 0; at < utf8.size();) {
    if (static_cast<unsigned char>(utf8[at]) < 0x80) {
      ++at;
      continue;
    }
    const auto [code, length] = CodePointAt(utf8.substr(at));
    const Class of = ClassOf(code);
    if (of == kKana || of == kHalfWidthKana) return true;
    at += length;
  }
  return false;
}

size_t CharactersBeyondAscii(std::string_view utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0xC0;
  }));
}

}  // namespace precomma
