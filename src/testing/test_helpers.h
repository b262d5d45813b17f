#ifndef PRECOMMA_TEST_HELPERS_H_
#define PRECOMMA_TEST_HELPERS_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace precomma_test {

namespace fs = std::filesystem;

/// What a run of precomma left: its exit status and what it printed.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// What each system's half (posix/, windows/) defines.

/// The built precomma, found before any test changes the current directory.
const fs::path& Executable();
/// The program as the tests call it, as the commands in its hints give it.
std::string Program();
/// Runs precomma with `args` and the files `in`, `out` and `err` as its standard input,
/// output and error; returns its exit status, or -1.
int Spawn(const std::vector<std::string>& args, const fs::path& in, const fs::path& out,
          const fs::path& err);
/// The name of the file at `path` in UTF-8.
std::string NameOf(const fs::path& path);
/// The whole of `path` in UTF-8, as a message shows it.
std::string PathOf(const fs::path& path);

// The rest is the same on every system.

/// Returns the bytes of the file at `path`, or nothing if it cannot be read.
std::string ReadFile(const fs::path& path);
/// Makes the file at `path` hold exactly `bytes`.
void WriteFile(const fs::path& path, const std::string& bytes);
/// A file name given in UTF-8, as the tool's arguments are.
fs::path Utf8Path(const std::string& name);
/// Turns CR LF into LF: on Windows, messages are text with CR LF line ends.
std::string WithLineFeeds(std::string text);
/// Windows' ANSI code page, which precomma takes for files that show no set of their own;
/// 0 elsewhere, where the locale gives it.
unsigned AnsiCodePage();

/// Sets the environment variable `name` to `value` (given in UTF-8) while it lives, then
/// gives it back the value it had, or unsets it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value);
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

/// Runs precomma in the locale `locale` while it lives, where the system takes its character
/// set from the locale; on Windows, whose ANSI code page gives it, changes nothing.
class ScopedLocale {
 public:
  explicit ScopedLocale(const std::string& locale);

 private:
  std::optional<ScopedEnvironment> lc_all_;
};
/// The text `utf8` saved in `charset`; empty where it cannot be.
std::string Saved(const std::string& utf8, const std::string& charset);
/// `bank` with `text` before the first comma of every line, as precomma writes it.
std::string Inserted(const std::string& bank, const std::string& text);
/// `line` `count` times over.
std::string Repeated(const std::string& line, size_t count);
/// `count` lines of a voice bank, each naming another file, with `text` before the first
/// comma.
std::string NumberedLines(size_t count, const std::string& text = "");
/// `input` cut into pieces of `size` bytes, the last perhaps shorter; none for no input.
std::vector<std::string_view> Pieces(std::string_view input, size_t size);
/// The bytes of `units` in UTF-16 of the byte order asked for.
std::string Utf16(std::u16string_view units, bool big_endian = false);
/// `characters` UTF-8 characters of every length, commas and line ends among them, mostly
/// ASCII where asked, and now and then a byte or two out of place.
std::string RandomUtf8(std::minstd_rand& generator, size_t characters, bool ascii_mostly = false);
/// Syllables of voice banks' names, as a user's file holds them.
namespace syllables {
extern const std::vector<std::string> kHiragana;
extern const std::vector<std::string> kKatakana;
/// Kanji among kana, as in the aliases of a real voice bank.
extern const std::vector<std::string> kKanji;
extern const std::vector<std::string> kHalfWidth;
/// Characters that CP932 adds to Shift_JIS.
extern const std::vector<std::string> kCp932;
extern const std::vector<std::string> kSimplified;
extern const std::vector<std::string> kTraditional;
extern const std::vector<std::string> kHangul;
/// Syllables that only CP949's extension of EUC-KR has.
extern const std::vector<std::string> kUhcOnly;
/// Accented words.
extern const std::vector<std::string> kLatin;
extern const std::vector<std::string> kRomaji;
}  // namespace syllables

/// A voice bank's settings of `lines` lines in UTF-8, with names and aliases made of
/// `syllables`, varied by `seed`.
std::string VoiceBank(const std::vector<std::string>& syllables, size_t lines, unsigned seed);

/// Runs each test in a new, empty work directory, the current one while it runs.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// The names in the work directory.
  static std::set<std::string> Names();

  /// Holds the work directory, and the files of runs that are not the test's own.
  fs::path root_;

 private:
  fs::path previous_dir_;
};

/// Runs the built precomma in the work directory.
class PrecommaTest : public ScratchDirTest {
 protected:
  void SetUp() override;

  /// Runs precomma in the work directory with `input` on its standard input.
  Result Run(const std::vector<std::string>& args, const std::string& input = "");
};

}  // namespace precomma_test

#endif  // PRECOMMA_TEST_HELPERS_H_
