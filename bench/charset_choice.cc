// Measures the choice of character set on generated voice banks: for each family of names,
// size, seed, the set the bank is saved in, and the system's own set, whether TEXT would be
// written in the bank's own set, refused, or written (or advised alone) in another: damage.
// Prints written / refused / damaged by set, size and system, and a line per damaged case;
// exits 1 on any damage.
//
// The built-in families hold the syllables and words that the choice's constants were first
// fitted on. With --words=DIR, families of words from dictionaries that Debian packages
// (bench/words.py writes the lists) join them: some were used in fitting, others were held out
// of it, and so were all seeds from kFittedSeeds on. Each table is printed twice: for the
// families and seeds fitted on, and for those held out.
//
// With --real=DIR, the real voice banks that DIR's manifest.json lists (../shared/real-banks)
// are judged too, read where they are, and tabled apart: they are other people's files, and
// the generated families must not hide what real ones get. A missing DIR is skipped.
// With --dump=DIR, each bank is written to DIR as its bytes, and DIR/index.tsv lists each
// file (the real banks by their own paths) with its family, set and what precomma does at the
// bank's own system, for a peer detector to be measured beside it (bench/peer.sh).
// Usage: charset_choice_bench [--words=DIR] [--real=DIR] [--dump=DIR] [SEEDS [FIRST [SYSTEM]...]]
// (default: 10 seeds from 0, at the systems UTF-8, 1252, 932, 936, 949 and 950)
#include "charset/charset_choice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "charset/charset.h"
#include "charset/utf8_scan.h"

namespace {

using precomma::Decision;
using precomma::Evidence;

/// Names of one family: the syllables or words that its files and aliases are made of.
/// A dictionary's list: its words, and how each is written in ASCII where the list says
/// (pinyin), the file's name.
struct WordList {
  std::vector<std::string> words;
  std::vector<std::string> romanized;
};

struct Family {
  const char* name;
  /// The set that such banks are saved in, where not UTF-8.
  const char* charset;
  std::vector<std::string> words;
  /// Names in ASCII among which the words stand, as romaji names with aliases in kana.
  std::vector<std::string> ascii_names = {};
  /// Lines in ASCII for each line of the family's words.
  size_t ascii_lines = 0;
  /// For a family of dictionary words: the list in the words' folder, and whether the family
  /// was held out of fitting the choice's constants.
  const char* list = nullptr;
  bool held_out = false;
  /// The list's words, read once for all the families drawn from it.
  std::shared_ptr<const WordList> dictionary = nullptr;
  /// Whether the names are upper-cased, as some Western banks write them.
  bool upper = false;
  /// Whether each alias is its file's name too, as a CV bank's (_あ.wav=- あ) is.
  bool alias_is_file = false;
};

/// Seeds below this were used in fitting the choice's constants; later ones were not.
constexpr unsigned kFittedSeeds = 10;

const std::vector<std::string> kRomaji = {"a",  "i",   "u",  "e",   "o",  "ka", "ki", "ku",
                                          "sa", "shi", "ta", "chi", "na", "ni", "ha", "ma",
                                          "ya", "ra",  "ri", "wa",  "n",  "ga", "ji", "kya"};

std::vector<Family> BuiltInFamilies() {
  return {
      {"hiragana CV",
       "SHIFT_JIS",
       {"あ",   "い",   "う",   "え",   "お",   "か",   "き",   "く",  "け", "こ",   "さ",   "し",
        "す",   "せ",   "そ",   "た",   "ち",   "つ",   "て",   "と",  "な", "に",   "ぬ",   "ね",
        "の",   "は",   "ひ",   "ふ",   "へ",   "ほ",   "ま",   "み",  "む", "め",   "も",   "や",
        "ゆ",   "よ",   "ら",   "り",   "る",   "れ",   "ろ",   "わ",  "を", "ん",   "が",   "ぎ",
        "ぐ",   "げ",   "ご",   "ざ",   "じ",   "ず",   "ぜ",   "ぞ",  "だ", "で",   "ど",   "ば",
        "び",   "ぶ",   "べ",   "ぼ",   "ぱ",   "ぴ",   "ぷ",   "ぺ",  "ぽ", "きゃ", "しゃ", "ちゃ",
        "にゃ", "ひゃ", "みゃ", "りゃ", "ぎゃ", "じゃ", "びゃ", "ぴゃ"}},
      {"hiragana VCV", "SHIFT_JIS", {"a か", "i き", "u く", "e け", "o こ", "a さ", "i し", "u す",
                                     "e せ", "o そ", "a た", "i ち", "u つ", "e て", "o と", "a な",
                                     "i に", "u ぬ", "n は", "- ま", "a や", "o ゆ", "e よ", "a ら",
                                     "i り", "u る", "e れ", "o ろ", "a わ", "n ん"}},
      {"katakana",
       "SHIFT_JIS",
       {"ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ",   "サ",   "シ",   "ス",  "セ",
        "ソ", "タ", "チ", "ツ", "テ", "ト", "ナ", "ニ", "ヌ", "ネ",   "ノ",   "ハ",   "ヒ",  "フ",
        "ヘ", "ホ", "マ", "ミ", "ム", "メ", "モ", "ヤ", "ユ", "ヨ",   "ラ",   "リ",   "ル",  "レ",
        "ロ", "ワ", "ン", "ガ", "ギ", "グ", "ゲ", "ゴ", "ヴ", "キャ", "シュ", "ティ", "ファ"}},
      {"kanji words", "SHIFT_JIS", {"声",     "強",   "弱",   "息",   "長音", "高音", "低音",
                                    "歌",     "音",   "地声", "裏声", "囁き", "叫び", "優しい",
                                    "明るい", "暗い", "語尾", "連続", "単独", "母音", "子音",
                                    "息継ぎ", "あ",   "か",   "さ",   "の",   "ん",   "ー"}},
      {"half-width katakana",
       "SHIFT_JIS",
       {"ｱ", "ｲ", "ｳ", "ｴ", "ｵ", "ｶ", "ｷ", "ｸ", "ｹ", "ｺ", "ｻ", "ｼ", "ｽ", "ｾ",  "ｿ",  "ﾀ",
        "ﾁ", "ﾂ", "ﾃ", "ﾄ", "ﾅ", "ﾆ", "ﾇ", "ﾈ", "ﾉ", "ﾊ", "ﾋ", "ﾌ", "ﾍ", "ﾎ",  "ﾏ",  "ﾐ",
        "ﾑ", "ﾒ", "ﾓ", "ﾔ", "ﾕ", "ﾖ", "ﾗ", "ﾘ", "ﾙ", "ﾚ", "ﾛ", "ﾜ", "ﾝ", "ｶﾞ", "ｷﾞ", "ﾊﾟ"}},
      {"CP932's own signs",
       "SHIFT_JIS",
       {"①", "②", "③", "Ⅰ", "Ⅱ", "髙", "﨑", "あ", "か", "さ", "た", "な", "は", "ま", "や", "ら",
        "わ", "ん"}},
      {"romaji, kana aliases",
       "SHIFT_JIS",
       {"あ", "か", "さ", "た", "な", "は", "ま", "ん"},
       kRomaji,
       5},
      {"kanji",
       "EUC-JP",
       {"声", "強", "弱", "息", "長音", "高音", "歌", "音", "地声", "裏声", "あ", "か", "さ", "た",
        "な", "ん"}},
      {"pinyin, hanzi aliases",
       "GBK",
       {"啊", "八",   "吃", "的", "饿",   "发", "个", "好", "鸡", "卡", "了",
        "妈", "你",   "哦", "怕", "去",   "日", "是", "他", "我", "想", "呀",
        "在", "长音", "强", "弱", "气声", "高", "低", "说", "话", "唱", "歌"},
       {"a",  "ba", "chi", "de", "e",  "fa",  "ge", "hao", "ji",    "ka", "le", "ma",
        "ni", "o",  "pa",  "qu", "ri", "shi", "ta", "wo",  "xiang", "ya", "zai"},
       1},
      {"hanzi", "GBK", {"强", "弱", "长", "高", "歌", "音", "声", "息", "春", "夏",
                        "秋", "冬", "山", "水", "火", "木", "说", "话", "气", "连",
                        "续", "开", "关", "唱", "爱", "你", "我", "们"}},
      {"pinyin, hanzi aliases",
       "BIG5",
       {"啊", "八",   "吃", "的", "餓",   "發", "個", "好", "雞", "卡", "了",
        "媽", "你",   "哦", "怕", "去",   "日", "是", "他", "我", "想", "呀",
        "在", "長音", "強", "弱", "氣聲", "高", "低", "說", "話", "唱", "歌"},
       {"a",  "ba", "chi", "de", "e",  "fa",  "ge", "hao", "ji",    "ka", "le", "ma",
        "ni", "o",  "pa",  "qu", "ri", "shi", "ta", "wo",  "xiang", "ya", "zai"},
       1},
      {"hanzi", "BIG5", {"強", "弱", "長", "高", "歌", "音", "聲", "息", "春", "夏",
                         "秋", "冬", "山", "水", "火", "木", "說", "話", "氣", "連",
                         "續", "開", "關", "唱", "愛", "你", "我", "們"}},
      {"hangul", "CP949", {"가", "나", "다", "라", "마", "바", "사",   "아",    "자", "차",
                           "카", "타", "파", "하", "거", "너", "더",   "러",    "머", "버",
                           "서", "어", "저", "고", "노", "도", "로",   "모",    "보", "소",
                           "오", "조", "구", "누", "두", "루", "무",   "부",    "수", "우",
                           "주", "그", "느", "드", "기", "니", "디",   "리",    "미", "비",
                           "시", "이", "지", "강", "음", "숨", "노래", "목소리"}},
      {"hangul with UHC's own", "CP949", {"가", "나", "다", "라", "마", "바", "사",
                                          "아", "자", "하", "강", "음", "숨", "노래",
                                          "똠", "뷁", "쌰", "갂", "햏", "쏼", "뛟"}},
      {"accented words",
       "WINDOWS-1252",
       {"café",    "été",     "garçon",  "über",  "schön",    "niño",   "señor",
        "crème",   "déjà",    "année",   "forêt", "mañana",   "voix",   "douce",
        "forte",   "souffle", "chanson", "grün",  "Müller",   "naïve",  "ação",
        "coração", "canção",  "fiancé",  "rôle",  "Ångström", "smörgås"}},
      {"upper-case words",
       "WINDOWS-1252",
       {"CAFÉ", "ÉTÉ", "GARÇON", "ÜBER", "SCHÖN", "NIÑO", "SEÑOR", "CRÈME", "VOIX", "FORTE",
        "ÅNGSTRÖM", "ÉCOLE", "FORÊT", "MAÑANA", "AÇÃO"}},
  };
}

/// The dictionary families, each drawn from one list: `list`, the set saved in, the mix of
/// lines in ASCII, and whether it was held out of fitting.
std::vector<Family> DictionaryFamilies() {
  const auto family = [](const char* name, const char* charset, const char* list, bool held_out,
                         size_t ascii_lines = 0, bool upper = false) {
    Family f{name, charset, {}};
    f.list = list;
    f.held_out = held_out;
    f.ascii_lines = ascii_lines;
    f.upper = upper;
    if (ascii_lines != 0) f.ascii_names = kRomaji;
    return f;
  };
  const auto cv = [&](const char* name, const char* charset, const char* list) {
    Family f = family(name, charset, list, true);
    f.alias_is_file = true;
    return f;
  };
  return {
      family("SKK kana words", "SHIFT_JIS", "ja-kana", false),
      family("SKK kanji words", "SHIFT_JIS", "ja-kanji", false),
      family("romaji, SKK kanji aliases", "SHIFT_JIS", "ja-kanji-1", false, 8),
      family("romaji, SKK kana aliases", "SHIFT_JIS", "ja-kana", true, 8),
      family("romaji, school kanji aliases", "SHIFT_JIS", "ja-kyoiku", true, 8),
      family("SKK kana words", "EUC-JP", "ja-kana", true),
      family("SKK kana words", "GBK", "ja-kana", false),
      family("SKK kana words", "CP949", "ja-kana", true),
      family("SKK kanji words", "GBK", "ja-kanji", true),
      family("hanja words, simplified", "GBK", "zh-hans", false),
      family("pinyin, simplified aliases", "GBK", "zh-hans", true, 8),
      family("hanja words", "BIG5", "zh-hant", false),
      family("pinyin, traditional aliases", "BIG5", "zh-hant", true, 8),
      family("hunspell-ko words", "CP949", "ko", false),
      family("romaji, hunspell-ko aliases", "CP949", "ko", true, 8),
      family("French words", "WINDOWS-1252", "latin-fr", false),
      family("French words, upper-case", "WINDOWS-1252", "latin-fr", false, 0, true),
      family("German words", "WINDOWS-1252", "latin-de", false),
      family("Spanish words", "WINDOWS-1252", "latin-es", true),
      family("Portuguese words, upper-case", "WINDOWS-1252", "latin-pt", true, 0, true),
      cv("SKK kana words, as file names too", "SHIFT_JIS", "ja-kana"),
      cv("SKK kana words, as file names too", "GBK", "ja-kana"),
      cv("hanja words, simplified, as file names too", "GBK", "zh-hans"),
      cv("hunspell-ko words, as file names too", "CP949", "ko"),
  };
}

/// Reads `family`'s list from `folder`: a word a line, its romanization after a tab. The list
/// "ja-kanji-1" is ja-kanji's words of one character, the kanji aliases of romaji banks. A list
/// is read once, into `loaded`: a 32-bit process under Wine has too little memory for a copy
/// of each for every family.
bool Load(const std::string& folder, Family* family,
          std::map<std::string, std::shared_ptr<const WordList>>* loaded) {
  const std::string list = family->list;
  std::shared_ptr<const WordList>& shared = (*loaded)[list];
  if (shared == nullptr) {
    auto read = std::make_shared<WordList>();
    const bool single = list == "ja-kanji-1";
    std::ifstream in(folder + "/" + (single ? std::string("ja-kanji") : list) + ".txt");
    for (std::string line; std::getline(in, line);) {
      const size_t tab = line.find('\t');
      std::string word = line.substr(0, tab);
      if (single && (word.size() != 3 || !precomma::IsValidUtf8(word))) continue;
      read->words.push_back(word);
      if (tab != std::string::npos) read->romanized.push_back(line.substr(tab + 1));
    }
    shared = std::move(read);
  }
  family->dictionary = shared;
  return !shared->words.empty();
}

std::string Upper(const std::string& utf8) {
  precomma::StatusOr<std::string> wide = precomma::Recode(utf8, "UTF-8", "WINDOWS-1252");
  if (!wide.ok()) return utf8;
  for (char& c : *wide) {
    const auto u = static_cast<unsigned char>(c);
    // Windows-1252's small letters: a-z, and 0xE0-0xFE but for the division sign.
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
      c = static_cast<char>(u - 0x20);
  }
  return *precomma::Recode(*wide, "WINDOWS-1252", "UTF-8");
}

/// A voice bank of `lines` lines of `family`'s names, varied by `seed`, in UTF-8.
std::string Bank(const Family& family, size_t lines, unsigned seed) {
  std::minstd_rand generator(seed * 7919 + static_cast<unsigned>(lines));
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[generator() % from.size()];
  };
  // A dictionary's words are names as they stand; the built-in syllables are joined.
  size_t romanized = 0;
  const auto word = [&] {
    if (family.dictionary != nullptr) {
      const std::vector<std::string>& words = family.dictionary->words;
      romanized = generator() % words.size();
      return family.upper ? Upper(words[romanized]) : words[romanized];
    }
    std::string word;
    for (size_t i = 0, n = 1 + generator() % 3; i < n; ++i) word += pick(family.words);
    return word;
  };
  std::string bank;
  for (size_t i = 0; i < lines; ++i) {
    const bool ascii = family.ascii_lines != 0 && i % (family.ascii_lines + 1) != 0;
    const std::string name = family.ascii_names.empty() || generator() % 2 ? word() : "";
    std::string file = !family.ascii_names.empty() ? pick(family.ascii_names) : word();
    if (family.dictionary != nullptr && !family.dictionary->romanized.empty() && !name.empty()) {
      file = family.dictionary->romanized[romanized];
    }
    if (family.alias_is_file) file = "_" + name;
    bank += file + ".wav=" + (ascii ? pick(family.ascii_names) : name) + "," +
            std::to_string(generator() % 3000) + "," + std::to_string(generator() % 500) + ",-" +
            std::to_string(generator() % 1000) + "," + std::to_string(generator() % 300) + "," +
            std::to_string(generator() % 100) + "\r\n";
  }
  return bank;
}

enum Outcome {
  kWritten,
  /// Refused, advising the bank's own set alone.
  kAdvised,
  /// Refused, showing how a line reads in several sets, the bank's own first.
  kListedFirst,
  /// The same, the bank's own set among the others.
  kListed,
  /// Refused without naming the bank's own set.
  kRefused,
  /// Written in the system's set, which reads the bank's bytes as the same characters as its
  /// own set does: no program can tell such a bank from one in the system's set.
  kAlike,
  /// Written in another set, or advising another alone.
  kDamaged,
  kOutcomes
};

/// Judges `decision` for the bank `bytes` saved in `charset`; `*why` says how it went wrong.
Outcome Judge(const Decision& decision, const std::string& bytes, const std::string& charset,
              std::string* why) {
  if (decision.refusal.empty()) {
    if (precomma::SameFamily(decision.charset, charset)) return kWritten;
    const auto own = precomma::Recode(bytes, charset, "UTF-8");
    const auto other = precomma::Recode(bytes, decision.charset, "UTF-8");
    if (own.ok() && other.ok() && *own == *other) return kAlike;
    *why = "written in " + decision.charset;
    return kDamaged;
  }
  const std::string& refusal = decision.refusal;
  if (const size_t at = refusal.find("add -e "); at != std::string::npos) {
    // The set, and after a colon the command that names it.
    const std::string advised = refusal.substr(at + 7, refusal.find(':', at) - at - 7);
    if (precomma::SameFamily(advised, charset)) return kAdvised;
    *why = "advised " + advised + ": " + refusal;
    return kDamaged;
  }
  // A list, one set a line, likeliest first.
  bool first = true;
  for (size_t at = refusal.find("\n  -e "); at != std::string::npos;
       at = refusal.find("\n  -e ", at + 1), first = false) {
    const size_t start = at + 6;
    if (precomma::SameFamily(refusal.substr(start, refusal.find(' ', start) - start), charset)) {
      return first ? kListedFirst : kListed;
    }
  }
  return kRefused;
}

const char* const kOutcomeNames[kOutcomes] = {"written", "advised", "listed first", "listed",
                                              "refused", "alike",   "damaged"};

/// How many cases had each outcome.
using Counts = std::map<int, int>;

/// Prints a row of the table: `cells`, then each outcome's share of `counts`.
void Row(const std::vector<std::string>& cells, Counts counts) {
  int total = 0;
  for (const auto& [outcome, count] : counts) total += count;
  for (const std::string& cell : cells) std::printf("| %s ", cell.c_str());
  std::printf("|");
  for (int outcome = kWritten; outcome < kDamaged; ++outcome) {
    std::printf(" %d%% |", 100 * counts[outcome] / total);
  }
  std::printf(" %d |\n", counts[kDamaged]);
}

/// The evidence that the choice weighs for `bytes` at `system`.
Evidence EvidenceFor(const std::string& bytes, const std::string& system) {
  precomma::Utf8Scan scan;
  scan.Feed(bytes);
  scan.Finish();
  return precomma::Examine(bytes, true, 0, scan, true, system);
}

Decision DecideFor(const Evidence& evidence, const std::string& system) {
  return precomma::Decide(evidence, {"in.txt", "", false, system, "_\xE5\xBC\xB7"});
}

Decision DecideFor(const std::string& bytes, const std::string& system) {
  return DecideFor(EvidenceFor(bytes, system), system);
}

/// The chances that the choice gives the sets, set against what each bank is: the likeliest
/// set's chance, binned by its nines, and how often that set was wrong; and the log loss, the
/// mean of -log of the chance given to the bank's own set, by which the temperature is fitted.
///
/// The chances are stated for banks as they come to a system: of its own set most often, as
/// the priors say. The benchmark makes as many banks of every set at every system, so a bank
/// of another set than the system's is wrongly taken for the system's far more often here
/// than among the banks that the chances are for. The table is therefore given twice: as the
/// benchmark makes the banks, and with each bank weighed by how often banks of its set come
/// to its system (the priors) over how often the benchmark makes them there, which is what the
/// stated chances are to be held to.
struct Reliability {
  static constexpr int kBins = 5;
  /// By the set saved in and the system: the banks and the wrong ones in each bin.
  struct Bins {
    std::array<int, kBins> cases{};
    std::array<int, kBins> wrong{};
  };
  std::map<std::pair<std::string, std::string>, Bins> by_set;
  double log_loss = 0;
  int weighed = 0;

  /// Adds the chances `chances` at `system` of a bank saved in `own`, whose bytes are `bytes`.
  void Add(const std::vector<std::pair<std::string, double>>& chances, const std::string& bytes,
           const std::string& own, const std::string& system) {
    if (chances.empty()) return;
    const auto right = [&](const std::string& set) {
      if (precomma::SameFamily(set, own)) return true;
      const auto a = precomma::Recode(bytes, own, "UTF-8");
      const auto b = precomma::Recode(bytes, set, "UTF-8");
      return a.ok() && b.ok() && *a == *b;
    };
    double own_chance = 0;
    for (const auto& [set, chance] : chances) {
      if (right(set)) own_chance += chance;
    }
    const double best = chances[0].second;
    const int bin = std::min(kBins - 1, static_cast<int>(-std::log10(std::max(1 - best, 1e-12))));
    Bins& bins = by_set[{own, system}];
    ++bins.cases[bin];
    if (!right(chances[0].first)) ++bins.wrong[bin];
    log_loss -= std::log(std::max(own_chance, 1e-300));
    ++weighed;
  }

  /// The weight of the banks of each set at each system: the share that the priors give the
  /// set among the sets made there, over the share of the banks made there that are in it.
  std::map<std::pair<std::string, std::string>, double> Weights() const {
    std::map<std::string, double> made;
    std::map<std::string, double> banks;
    for (const auto& [key, bins] : by_set) {
      for (const int n : bins.cases) made[key.second] += n;
      banks[key.second] += precomma::BanksFor(key.first, key.second);
    }
    std::map<std::pair<std::string, std::string>, double> weights;
    for (const auto& [key, bins] : by_set) {
      double cases = 0;
      for (const int n : bins.cases) cases += n;
      const double prior = precomma::BanksFor(key.first, key.second) / banks[key.second];
      weights[key] = cases == 0 ? 0 : prior / (cases / made[key.second]);
    }
    return weights;
  }

  void Print(const char* part) const {
    static const char* const kNames[kBins] = {"below 0.9", "0.9 to 0.99", "0.99 to 0.999",
                                              "0.999 to 0.9999", "0.9999 or more"};
    static const double kStated[kBins] = {1, 0.1, 0.01, 0.001, 0.0001};
    const auto weights = Weights();
    std::printf(
        "\nReliability, %s: the likeliest set's chance, and how often it was wrong, as the "
        "benchmark makes the banks and weighed as they come to each system (log loss %.4f over "
        "%d):\n\n| chance | cases | wrong | wrong, weighed | wrong at most, as stated |\n"
        "| --- | --- | --- | --- | --- |\n",
        part, weighed != 0 ? log_loss / weighed : 0.0, weighed);
    for (int bin = 0; bin < kBins; ++bin) {
      int cases = 0;
      int wrong = 0;
      double weighed_cases = 0;
      double weighed_wrong = 0;
      for (const auto& [key, bins] : by_set) {
        cases += bins.cases[bin];
        wrong += bins.wrong[bin];
        weighed_cases += weights.at(key) * bins.cases[bin];
        weighed_wrong += weights.at(key) * bins.wrong[bin];
      }
      std::printf("| %s | %d | %d (%.2g) | %.2g | %.2g |\n", kNames[bin], cases, wrong,
                  cases != 0 ? static_cast<double>(wrong) / cases : 0.0,
                  weighed_cases != 0 ? weighed_wrong / weighed_cases : 0.0, kStated[bin]);
    }
  }
};

const char* SizeBand(size_t lines) {
  return lines <= 2 ? "1-2" : lines <= 5 ? "3-5" : lines <= 30 ? "10-30" : "100-1000";
}

/// The system whose own set is `charset`: a Windows code page, or for EUC-JP, which no Windows
/// saves in, a Linux locale of that set.
std::string HomeSystem(const std::string& charset) {
  static const std::map<std::string, std::string> kHomes = {{"SHIFT_JIS", "932"},
                                                            {"GBK", "936"},
                                                            {"CP949", "949"},
                                                            {"BIG5", "950"},
                                                            {"WINDOWS-1252", "1252"}};
  const auto home = kHomes.find(charset);
  return home != kHomes.end() ? home->second : charset;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The string value of `key` in `object`, a flat JSON object whose strings hold no escapes,
/// as the manifest's do; empty where it has none.
std::string Field(const std::string& object, const std::string& key) {
  const size_t at = object.find("\"" + key + "\"");
  if (at == std::string::npos) return "";
  const size_t colon = object.find(':', at);
  const size_t open = object.find('"', colon);
  const size_t close = object.find('"', open + 1);
  if (colon == std::string::npos || open == std::string::npos || close == std::string::npos) {
    return "";
  }
  return object.substr(open + 1, close - open - 1);
}

/// One real bank of the manifest: its file, where it was published, and the set it is in.
struct RealBank {
  std::string file;
  std::string where;
  std::string set;
};

/// The banks that `folder`'s manifest.json lists, in its order.
std::vector<RealBank> ReadManifest(const std::string& folder) {
  const std::string manifest = ReadFile(folder + "/manifest.json");
  std::vector<RealBank> banks;
  for (size_t open = manifest.find('{'); open != std::string::npos;
       open = manifest.find('{', open + 1)) {
    const std::string object = manifest.substr(open, manifest.find('}', open) - open);
    banks.push_back({Field(object, "id") + ".ini",
                     Field(object, "repo") + "/" + Field(object, "path"), Field(object, "set")});
  }
  return banks;
}

/// The manifest's name of a set as the converters and the tables name it; empty for ASCII.
std::string SavedIn(const std::string& manifest_set) {
  if (manifest_set == "utf-8") return "UTF-8";
  if (manifest_set == "utf-8-bom") return "UTF-8 with a mark";
  if (manifest_set == "ascii") return "";
  return manifest_set;
}

/// Where --dump writes: the folder, and its index, a line a bank.
struct Dump {
  std::string folder;
  std::FILE* index = nullptr;
  int written = 0;
  /// Whether a bank or a line of the index could not be written: a peer must not be measured
  /// on a truncated bank.
  bool failed = false;
};

/// Lists `path` in the index of `dump`, with what precomma did at the bank's own system.
void Index(Dump* dump, const std::string& path, const std::string& part, const std::string& family,
           const std::string& set, const std::string& band, const std::string& outcome) {
  if (std::fprintf(dump->index, "%s\t%s\t%s\t%s\t%s\t%s\n", path.c_str(), part.c_str(),
                   family.c_str(), set.c_str(), band.c_str(), outcome.c_str()) < 0) {
    dump->failed = true;
  }
}

/// Writes `bytes` as the next file of `dump`, and returns its path.
std::string DumpBank(Dump* dump, const std::string& bytes) {
  std::string path = dump->folder + "/" + std::to_string(dump->written++) + ".ini";
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) dump->failed = true;
  return path;
}

/// Counts by set saved in and system, for the real banks.
using RealTable = std::map<std::string, std::map<std::string, Counts>>;

/// Judges each real bank beyond ASCII in `folder` at each of `systems`; prints a line for each
/// damaged case (and with SHOW_REAL, each case) and returns the count of damaged ones.
int JudgeRealBanks(const std::string& folder, const std::vector<std::string>& systems, Dump* dump,
                   RealTable* table, int* ascii) {
  int damaged = 0;
  for (const RealBank& bank : ReadManifest(folder)) {
    const std::string path = folder + "/" + bank.file;
    const std::string bytes = ReadFile(path);
    const std::string saved = SavedIn(bank.set);
    // An ASCII bank has no set to get wrong: TEXT goes in as the system's set writes it.
    if (saved.empty() || precomma::IsAscii(bytes)) {
      ++*ascii;
      if (dump != nullptr) Index(dump, path, "real", "real banks", "ASCII", "-", "-");
      continue;
    }
    const std::string own = saved == "UTF-8 with a mark" ? "UTF-8" : saved;
    for (const std::string& system : systems) {
      std::string why;
      const Outcome outcome = Judge(DecideFor(bytes, system), bytes, own, &why);
      ++(*table)[saved][system][outcome];
      if (std::getenv("SHOW_REAL") != nullptr) {
        std::printf("real: %s (%s), %s, system %s: %s\n", bank.file.c_str(), bank.where.c_str(),
                    saved.c_str(), system.c_str(), kOutcomeNames[outcome]);
      }
      if (outcome == kDamaged) {
        ++damaged;
        std::printf("damage: real bank %s (%s), saved in %s, system %s: %s\n", bank.file.c_str(),
                    bank.where.c_str(), saved.c_str(), system.c_str(), why.c_str());
      }
    }
    if (dump != nullptr) {
      std::string why;
      const Outcome home = Judge(DecideFor(bytes, HomeSystem(own)), bytes, own, &why);
      Index(dump, path, "real", "real banks", saved, "-", kOutcomeNames[home]);
    }
  }
  return damaged;
}

/// Prints the real banks' table: how many files had each outcome, by set and system.
void PrintRealTable(const std::string& folder, const RealTable& table, int ascii) {
  std::printf(
      "\nReal banks (%s; %d of plain ASCII left out), files:\n\n| saved in | system | files | "
      "written | advised | listed first | listed | refused | alike | damaged |\n"
      "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n",
      folder.c_str(), ascii);
  for (const auto& [saved, by_system] : table) {
    for (const auto& [system, counts] : by_system) {
      int total = 0;
      for (const auto& [outcome, count] : counts) total += count;
      std::printf("| %s | %s | %d |", saved.c_str(), system.c_str(), total);
      for (int outcome = kWritten; outcome < kOutcomes; ++outcome) {
        const auto found = counts.find(outcome);
        std::printf(" %d |", found == counts.end() ? 0 : found->second);
      }
      std::printf("\n");
    }
  }
}

}  // namespace

/// The options before the seeds: the folders of --words, --real and --dump, and whether to
/// fit the temperature (--fit) instead of judging.
struct Options {
  std::string words;
  std::string real;
  std::string dump;
  bool fit = false;
};

/// Takes the options off the front of `argv`; false, with a message, on one it does not know.
bool ParseOptions(int* argc, char*** argv, Options* options) {
  for (; *argc > 1 && std::string((*argv)[1]).starts_with("--"); --*argc, ++*argv) {
    const std::string option = (*argv)[1];
    if (option == "--fit") {
      options->fit = true;
      continue;
    }
    const size_t equals = option.find('=');
    const std::string name = option.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
    std::string* folder = name == "--words"  ? &options->words
                          : name == "--real" ? &options->real
                          : name == "--dump" ? &options->dump
                                             : nullptr;
    if (folder == nullptr || value.empty()) {
      std::fprintf(stderr, "charset_choice_bench: unknown option %s\n", option.c_str());
      return false;
    }
    *folder = value;
  }
  return true;
}

/// Adds the dictionary families of `folder` to `families`; false, with a message, where a
/// list is missing.
bool AddDictionaries(const std::string& folder, std::vector<Family>* families) {
  std::map<std::string, std::shared_ptr<const WordList>> loaded;
  for (Family& family : DictionaryFamilies()) {
    if (!Load(folder, &family, &loaded)) {
      std::fprintf(stderr, "charset_choice_bench: no words in %s for %s (bench/words.py)\n",
                   folder.c_str(), family.list);
      return false;
    }
    families->push_back(std::move(family));
  }
  return true;
}

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(&argc, &argv, &options)) return 2;
  std::vector<Family> families = BuiltInFamilies();
  if (!options.words.empty() && !AddDictionaries(options.words, &families)) return 2;
  Dump dump{options.dump};
  if (!options.dump.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.dump, error);
    dump.index = std::fopen((options.dump + "/index.tsv").c_str(), "wb");
    if (dump.index == nullptr) {
      std::fprintf(stderr, "charset_choice_bench: cannot write %s/index.tsv\n",
                   options.dump.c_str());
      return 2;
    }
  }
  const unsigned seeds = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 10;
  const unsigned first = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
  std::vector<std::string> systems = {"UTF-8", "1252", "932", "936", "949", "950"};
  if (argc > 3) systems.assign(argv + 3, argv + argc);
  const size_t sizes[] = {1, 2, 3, 5, 10, 30, 100, 1000};
  // By fitted or held out, set saved in, the system's set and the band of sizes: the count
  // of each outcome.
  std::map<std::string, std::map<std::string, std::map<std::string, std::map<std::string, Counts>>>>
      table;
  // By fitted or held out, family and band, at the system whose set the bank is saved in.
  std::map<std::string, std::map<std::string, std::map<std::string, Counts>>> at_home;
  int damaged = 0;
  int cases = 0;
  std::map<std::string, Reliability> reliability;
  // The temperatures and system weights that --fit tries, and how each does on the fitted part.
  static constexpr double kTemperatures[] = {1, 1.25, 1.5, 1.75, 2, 2.5};
  static constexpr double kSystemWeights[] = {1000};
  std::array<std::array<Reliability, std::size(kSystemWeights)>, std::size(kTemperatures)> fits;
  for (const Family& family : families) {
    for (const size_t lines : sizes) {
      for (unsigned seed = first; seed < first + seeds; ++seed) {
        const std::string utf8 = Bank(family, lines, seed);
        // Plain ASCII is the same bytes in every set: it has no set to get wrong.
        if (precomma::IsAscii(utf8)) continue;
        const std::string part = family.held_out || seed >= kFittedSeeds ? "held out" : "fitted";
        for (const std::string& saved : {std::string(family.charset), std::string("UTF-8"),
                                         std::string("UTF-8 with a mark")}) {
          const bool marked = saved == "UTF-8 with a mark";
          const std::string own = marked ? "UTF-8" : saved;
          precomma::StatusOr<std::string> bytes = precomma::Recode(utf8, "UTF-8", own);
          if (!bytes.ok()) continue;
          if (marked) bytes->insert(0, "\xEF\xBB\xBF");
          if (const char* dump = std::getenv("DUMP_BANK");
              dump != nullptr && std::string(dump) == std::string(family.name) + "/" +
                                                          std::to_string(lines) + "/" +
                                                          std::to_string(seed) + "/" + saved) {
            std::fwrite(bytes->data(), 1, bytes->size(), stderr);
          }
          for (const std::string& system : systems) {
            const Evidence evidence = EvidenceFor(*bytes, system);
            if (options.fit) {
              if (part == "fitted") {
                for (size_t t = 0; t < std::size(kTemperatures); ++t) {
                  for (size_t w = 0; w < std::size(kSystemWeights); ++w) {
                    fits[t][w].Add(
                        precomma::Chances(evidence, system, {kTemperatures[t], kSystemWeights[w]}),
                        *bytes, own, system);
                  }
                }
              }
              continue;
            }
            reliability[part].Add(precomma::Chances(evidence, system), *bytes, own, system);
            std::string why;
            const Decision decision = DecideFor(evidence, system);
            const Outcome outcome = Judge(decision, *bytes, own, &why);
            ++cases;
            ++table[part][saved][system][SizeBand(lines)][outcome];
            if (!marked && precomma::SameFamily(own, system)) {
              ++at_home[part][family.name + (" in " + own)][SizeBand(lines)][outcome];
            }
            if (outcome == kRefused && std::getenv("SHOW_REFUSED") != nullptr) {
              std::printf("refused: %s, %zu lines, seed %u, saved in %s, system %s: %s\n",
                          family.name, lines, seed, saved.c_str(), system.c_str(),
                          decision.refusal.c_str());
            }
            if (outcome == kDamaged) {
              ++damaged;
              std::printf("damage: %s, %zu lines, seed %u, saved in %s, system %s: %s\n",
                          family.name, lines, seed, saved.c_str(), system.c_str(), why.c_str());
            }
          }
          if (dump.index != nullptr) {
            // At the bank's own system, which the systems measured may leave out (EUC-JP's).
            std::string why;
            const Outcome home = Judge(DecideFor(*bytes, HomeSystem(own)), *bytes, own, &why);
            Index(&dump, DumpBank(&dump, *bytes), part, family.name + (" in " + saved), saved,
                  SizeBand(lines), kOutcomeNames[home]);
          }
        }
      }
    }
  }
  if (options.fit) {
    for (size_t t = 0; t < std::size(kTemperatures); ++t) {
      for (size_t w = 0; w < std::size(kSystemWeights); ++w) {
        const Reliability& fit = fits[t][w];
        std::printf("temperature %.2f, home banks %.0f: log loss %.5f over %d\n", kTemperatures[t],
                    kSystemWeights[w], fit.log_loss / std::max(fit.weighed, 1), fit.weighed);
      }
    }
    return 0;
  }
  for (const auto& [part, by_family] : at_home) {
    std::printf(
        "\nAt the system of the bank's own set, %s:\n\n| family | lines | written | advised | "
        "listed first | listed | refused | alike | damaged |\n"
        "| --- | --- | --- | --- | --- | --- | --- | --- | --- |\n",
        part.c_str());
    for (const auto& [family, by_size] : by_family) {
      for (const auto& [band, counts] : by_size) Row({family, band}, counts);
    }
  }
  for (const auto& [part, by_saved] : table) {
    std::printf(
        "\nEvery system, %s:\n\n| saved in | system | lines | written | advised | listed first "
        "| listed | refused | alike | damaged |\n| --- | --- | --- | --- | --- | --- | --- | --- | "
        "--- "
        "| --- |\n",
        part.c_str());
    for (const auto& [saved, by_system] : by_saved) {
      for (const auto& [system, by_size] : by_system) {
        for (const auto& [band, counts] : by_size) Row({saved, system, band}, counts);
      }
    }
  }
  for (const auto& [part, measured] : reliability) measured.Print(part.c_str());
  std::printf("\n%d cases, %d damaged\n", cases, damaged);
  // The real banks, apart from the generated ones, and into the same exit status.
  if (!options.real.empty()) {
    if (!std::filesystem::exists(options.real + "/manifest.json")) {
      std::printf("\nno real banks in %s: skipped\n", options.real.c_str());
    } else {
      RealTable real;
      int ascii = 0;
      const int real_damaged = JudgeRealBanks(
          options.real, systems, dump.index != nullptr ? &dump : nullptr, &real, &ascii);
      PrintRealTable(options.real, real, ascii);
      int real_cases = 0;
      for (const auto& [saved, by_system] : real) {
        for (const auto& [system, counts] : by_system) {
          for (const auto& [outcome, count] : counts) real_cases += count;
        }
      }
      std::printf("\n%d real cases, %d damaged\n", real_cases, real_damaged);
      damaged += real_damaged;
    }
  }
  if (dump.index != nullptr && (std::fclose(dump.index) != 0 || dump.failed)) {
    std::fprintf(stderr, "charset_choice_bench: cannot write the banks to %s\n",
                 options.dump.c_str());
    return 2;
  }
  return damaged == 0 ? 0 : 1;
}
