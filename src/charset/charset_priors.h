#ifndef PRECOMMA_CHARSET_PRIORS_H_
#define PRECOMMA_CHARSET_PRIORS_H_

#include <array>
#include <string_view>

#include "charset/language_model.h"
#include "common/messages.h"

namespace precomma {

/// What speaks for a character set before its reading is read: how often voice banks are
/// saved in it, and the languages of the banks that are.
struct SetPrior {
  std::string_view charset;
  /// How many of 74 published banks with characters beyond ASCII were saved in it, plus one
  /// for each set that Windows saves in: a set none of them was in is not for that unheard of.
  double banks;
  /// Whether banks are saved in it: they are made and edited on Windows, whose ANSI code
  /// pages these are.
  bool bank_set;
  /// The system that saves files in it, for a user who is asked which one the bank was made
  /// on; empty for none.
  const char* system;
  /// The share of its banks in each language, in the order of Language.
  std::array<double, kLanguages> languages;
  /// Of its Japanese banks, the share without kana, as a romaji bank with a kanji alias or two.
  double kanaless = 1;
};

/// A Japanese bank saved in a Chinese or Korean set is one that a maker of another system
/// saved: all six such published banks are banks of kana, so that one without is as rare as
/// the seventh would be by the rule of succession.
inline constexpr double kKanaKept = 1.0 / 8;

inline constexpr SetPrior kSetPriors[] = {
    // Japanese banks are saved in Shift_JIS, and sung in it on every system: a Chinese or
    // Korean maker downloads them as they are.
    {"SHIFT_JIS", 66, true, N_("Japanese Windows"), {1, 0, 0, 0, 0}},
    // A Chinese maker's Japanese bank keeps its kana in GBK: all six of the published GBK
    // banks are such.
    {"GBK", 7, true, N_("Chinese (Simplified) Windows"), {0.5, 0.5, 0, 0, 0}, kKanaKept},
    // Code page 950 has no kana: its banks are Chinese.
    {"BIG5", 7, true, N_("Chinese (Traditional) Windows"), {0, 0, 1, 0, 0}},
    // CP949 has kana, which a Korean maker's Japanese bank keeps.
    {"CP949", 7, true, N_("Korean Windows"), {0.2, 0, 0, 0.8, 0}, kKanaKept},
    {"WINDOWS-1252", 7, true, N_("Western Windows"), {0, 0, 0, 0, 1}},
    // Unix's Japanese set: no Windows saves in it, and few banks are made elsewhere.
    {"EUC-JP", 0.5, false, N_("Japanese Unix"), {1, 0, 0, 0, 0}},
    // Three of the published banks, of every language that an editor of today saves in it.
    {"UTF-8", 4, false, "", {0.4, 0.15, 0.1, 0.15, 0.2}},
};

/// The languages of a set that kSetPriors has not: any of them.
inline constexpr std::array<double, kLanguages> kAnyLanguage = {0.2, 0.2, 0.2, 0.2, 0.2};
/// The banks of a set that kSetPriors has not, as those of the sets that Windows saves in
/// but no published bank was.
inline constexpr double kOtherSetBanks = 1;

}  // namespace precomma

#endif  // PRECOMMA_CHARSET_PRIORS_H_
