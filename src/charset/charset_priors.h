#ifndef PRECOMMA_CHARSET_PRIORS_H_
#define PRECOMMA_CHARSET_PRIORS_H_

#include <string_view>

namespace precomma {

/// What speaks for a legacy character set before its reading is read: where voice banks are
/// made and saved.
struct SetPrior {
  std::string_view charset;
  /// The log of how much likelier a bank is in this set than in another that reads as well.
  double weight;
  /// Whether banks are saved in it: they are made and edited on Windows, whose ANSI code
  /// pages these are.
  bool bank_set;
  /// The system that saves files in it, for a user who is asked which one the bank was made on.
  std::string_view system;
};

inline constexpr SetPrior kSetPriors[] = {
    {"SHIFT_JIS", 0, true, "Japanese Windows"},
    {"GBK", 0, true, "Chinese (Simplified) Windows"},
    {"BIG5", 0, true, "Chinese (Traditional) Windows"},
    {"CP949", 0, true, "Korean Windows"},
    {"WINDOWS-1252", 0, true, "Western Windows"},
    // Unix's Japanese set: no Windows saves in it, and few banks are made elsewhere.
    {"EUC-JP", -2, false, "Japanese Unix"},
};

/// The system's own set: a user's files are most often made on the system they use, as a log
/// of the likelihood ratio.
inline constexpr double kSystemWeight = 4;
/// The detector names the set, a multibyte one: it has read the same bytes otherwise.
inline constexpr double kDetectorWeight = 3;

}  // namespace precomma

#endif  // PRECOMMA_CHARSET_PRIORS_H_
