// Runs the built precomma in each language that it has a catalogue of, and checks that every
// kind of message arrives in that language, with its data as it was and the exit status that
// it has in English.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <string_view>
#include <vector>

#include "charset/utf8_scan.h"
#include "testing/test_helpers.h"

namespace precomma_test {
namespace {

/// A language of the catalogues, and what tells its messages from the others'.
struct Language {
  /// The locale that names it on POSIX systems.
  const char* locale;
  /// Its name in LANGUAGE.
  const char* name;
  /// Windows' ANSI code page where it is the interface language, as Wine takes it from the
  /// locale.
  // cppcheck-suppress unusedStructMember
  unsigned code_page;
  /// Characters of its script: kana, hangul or hanzi.
  char32_t first, last;
  /// Characters that a text of it never has: the other Chinese form's.
  std::u32string foreign;
};

const std::vector<Language> kLanguages = {
    {"ja_JP.UTF-8", "ja", 932, 0x3041, 0x30FF, U""},
    {"ko_KR.UTF-8", "ko", 949, 0xAC00, 0xD7A3, U""},
    // What the other form of Chinese writes otherwise, among the words that messages use.
    {"zh_CN.UTF-8", "zh_CN", 936, 0x4E00, 0x9FFF, U"編碼檔與這個為將沒時須給請實際輸讀寫選項則"},
    {"zh_TW.UTF-8", "zh_TW", 950, 0x4E00, 0x9FFF, U"编码档与这个为将没时须给请实际输读写选项则"},
};

/// Whether the UTF-8 `message` reads as `language`: characters of its script, and no kana or
/// hangul of another language's, nor characters of the other Chinese form, but in the lines of
/// a file as they read in each set, which are data.
bool ReadsAs(std::string_view message, const Language& language) {
  std::string text;
  for (size_t start = 0; start < message.size();) {
    const size_t end = std::min(message.find('\n', start), message.size());
    const std::string_view line = message.substr(start, end - start);
    if (!line.starts_with("  -e ")) text.append(line).append("\n");
    start = end + 1;
  }
  bool script = false;
  for (size_t at = 0; at < text.size();) {
    const auto [code, length] = precomma::CodePointAt(text.substr(at));
    at += length;
    script = script || (code >= language.first && code <= language.last);
    const bool kana = code >= 0x3041 && code <= 0x30FF;
    const bool hangul = code >= 0xAC00 && code <= 0xD7A3;
    if ((kana && language.first != 0x3041) || (hangul && language.first != 0xAC00) ||
        language.foreign.find(code) != std::u32string::npos) {
      return false;
    }
  }
  return script;
}

/// A command of each kind of message, with the files it reads.
struct Case {
  const char* kind;
  std::vector<std::string> args;
  /// The input file's bytes, where the command reads one.
  std::string input;
  /// What the message keeps as it is: names, sets, commands.
  std::vector<std::string> kept;
};

std::vector<Case> Cases() {
  using namespace syllables;
  // A Japanese bank is refused with advice at any system's set but Shift_JIS's, where a
  // Chinese one is.
  const bool japanese_system = AnsiCodePage() == 932;
  const std::string bank = japanese_system ? Saved(VoiceBank(kSimplified, 30, 2), "GBK")
                                           : Saved(VoiceBank(kKanji, 30, 1), "SHIFT_JIS");
  const std::string advised = japanese_system ? "-e GBK" : "-e SHIFT_JIS";
  // A romaji bank with one kanji twice, too little to take a set on: its readings are listed.
  const std::string vague =
      Saved(VoiceBank(kRomaji, 8, 5) + "\xe6\x97\xa5.wav=- \xe6\x97\xa5,1,2\r\n", "SHIFT_JIS");
  return {
      {"usage", {"in.ini"}, "", {"precomma", "in.ini", "--help"}},
      {"missing file", {"missing.ini", "_C4"}, "", {"missing.ini: "}},
      {"refused set", {"in.ini", "_強"}, bank, {"in.ini: ", advised, Program() + " " + advised}},
      {"readings", {"in.ini", "_強"}, vague, {"in.ini: ", "\n  -e SHIFT_JIS"}},
      {"no alias", {"in.ini", "_C4"}, "a.wav=,1,2\r\n", {"in.ini: ", "-a", "UTAU"}},
      {"help", {"--help"}, "", {"precomma", "-e, --encoding=CHARSET", "SHIFT_JIS", "-i"}},
  };
}

class PrecommaMessagesTest : public PrecommaTest {
 protected:
  /// Runs `c` and returns what it said: standard output for --help, standard error else.
  Result RunCase(const Case& c) {
    WriteFile("in.ini", c.input);
    Result result = Run(c.args);
    if (c.args[0] == "--help") result.err = result.out;
    return result;
  }

  /// Checks that each case says in `language` what it says in English, with the same exit
  /// status; with `language` null, that it says the English.
  void ExpectEveryKindIn(const Language* language) {
    for (const Case& c : Cases()) {
      Result translated = RunCase(c);
      Result english;
      {
        const ScopedEnvironment in_english("LANGUAGE", "en");
        english = RunCase(c);
      }
      const std::string where =
          std::string(c.kind) + " in " + (language != nullptr ? language->name : "C");
      EXPECT_EQ(english.status, translated.status) << where;
      if (language == nullptr) {
        EXPECT_EQ(english.err, translated.err) << where;
        continue;
      }
      EXPECT_TRUE(ReadsAs(translated.err, *language)) << where << ":\n" << translated.err;
      EXPECT_TRUE(english.err != translated.err) << where << " is in English";
      for (const std::string& kept : c.kept) {
        EXPECT_NE(std::string::npos, translated.err.find(kept))
            << where << " lacks " << kept << ":\n"
            << translated.err;
      }
    }
  }
};

#ifdef _WIN32
TEST_F(PrecommaMessagesTest, LanguageNamesTheLanguageOfTheMessages) {
  for (const Language& language : kLanguages) {
    const ScopedEnvironment named("LANGUAGE", language.name);
    ExpectEveryKindIn(&language);
  }
}

TEST_F(PrecommaMessagesTest, TheInterfaceLanguageIsTakenWithoutLanguage) {
  const ScopedEnvironment unset("LANGUAGE", "");
  for (const Language& language : kLanguages) {
    if (language.code_page == AnsiCodePage()) return ExpectEveryKindIn(&language);
  }
  if (AnsiCodePage() != 1252) GTEST_SKIP() << "no catalogue for code page " << AnsiCodePage();
  ExpectEveryKindIn(nullptr);
}
#else
TEST_F(PrecommaMessagesTest, TheLocaleNamesTheLanguageOfTheMessages) {
  const ScopedEnvironment unset("LANGUAGE", "");
  for (const Language& language : kLanguages) {
    if (std::setlocale(LC_ALL, language.locale) == nullptr) {
      GTEST_SKIP() << language.locale << " is not installed (locale-gen makes it)";
    }
    (void)std::setlocale(LC_ALL, "C");
    // cppcheck-suppress unreadVariable
    const ScopedLocale scoped(language.locale);
    ExpectEveryKindIn(&language);
  }
}

TEST_F(PrecommaMessagesTest, EnglishStaysWhereNoCatalogueIs) {
  // GNU's LANGUAGE does not reach past the C locale.
  for (const char* locale : {"C", "POSIX"}) {
    // cppcheck-suppress unreadVariable
    const ScopedLocale scoped(locale);
    const ScopedEnvironment named("LANGUAGE", "ja");
    ExpectEveryKindIn(nullptr);
  }
}
#endif

}  // namespace
}  // namespace precomma_test
