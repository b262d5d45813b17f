/*
 * Builds input for the tests, runs the program on it and gathers what it printed. The generators
 * make voice bank text in UTF-8, which Saved can turn into another character set.
 * PrecommaTest::Run hands the streams over as files in root_, through the Spawn of each system's
 * own half. ScratchDirTest makes a work directory below root_ the current one and undoes this in
 * TearDown; as the current directory belongs to the whole process, such tests cannot overlap
 * within one.
 */
#include "testing/test_helpers.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "charset/charset.h"
#include "system/platform.h"

namespace precomma_test {

namespace {

/// The tests read the messages in English, whatever the system's language is, but where a
/// test names another.
const ScopedEnvironment kEnglish("LANGUAGE", "en");

}  // namespace

std::string Inserted(const std::string& bank, const std::string& text) {
  std::string out;
  for (size_t start = 0; start < bank.size();) {
    size_t end = bank.find('\n', start);
    // The line keeps its line feed; a last line without one ends with the bank. With "X", "a,b\nc"
    // becomes "aX,b\nc": a line without a comma stays as it is.
    end = end == std::string::npos ? bank.size() : end + 1;
    std::string line = bank.substr(start, end - start);
    if (const size_t comma = line.find(','); comma != std::string::npos) line.insert(comma, text);
    out += line;
    start = end;
  }
  return out;
}

std::string Program() { return precomma::QuotedForShell(PathOf(Executable())); }

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps CR LF as it was written, so that tests compare exact bytes.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string WithLineFeeds(std::string text) {
  // Each search starts from the beginning, so a run of CRs before an LF goes entirely: "\r\r\n"
  // ends as "\n". A CR elsewhere stays.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

std::string Utf16(std::u16string_view units, bool big_endian) {
  std::string bytes;
  for (char16_t unit : units) {
    // U+3042 gives the bytes 30 42 in big-endian order and 42 30 in little-endian.
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// cppcheck-suppress constParameter
std::string RandomUtf8(std::minstd_rand& generator, size_t characters, bool ascii_mostly) {
  // The three ASCII pieces must stay in front: the choice below draws from them alone with
  // generator() % 3, and from all eight with generator() % 8.
  static const std::string pieces[] = {"a",
                                       ",",
                                       "\n",
                                       "\xc3\xa9",
                                       "\xe5\xbc\xb7",
                                       "\xed\x9f\xbf",
                                       "\xf0\x9f\x8e\xa4",
                                       "\xf4\x8f\xbf\xbf"};
  static const std::string wrong[] = {
      "\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
      "\xf8", "\xe5\xbc", "\xc3"};
  std::string text;
  for (size_t i = 0; i < characters; ++i) {
    if (generator() % 700 == 0) {
      text += wrong[generator() % std::size(wrong)];
    } else {
      // With ascii_mostly, about seven draws in eight take an ASCII piece; the others may take any
      // piece, ASCII included.
      text += pieces[ascii_mostly && generator() % 8 != 0 ? generator() % 3 : generator() % 8];
    }
  }
  return text;
}

namespace syllables {

const std::vector<std::string> kHiragana = {"あ", "い", "う", "え", "お", "か", "き", "く",
                                            "さ", "し", "た", "ち", "な", "に", "は", "ま",
                                            "や", "ら", "り", "わ", "ん", "が", "じ", "きゃ"};
const std::vector<std::string> kKatakana = {"ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク",
                                            "サ", "シ", "タ", "チ", "ナ", "ニ", "ハ", "マ",
                                            "ヤ", "ラ", "リ", "ワ", "ン", "ガ", "ジ", "キャ"};
const std::vector<std::string> kKanji = {"声", "強", "弱", "息", "長", "高", "歌", "音",
                                         "あ", "い", "う", "か", "さ", "な", "ま", "ん"};
const std::vector<std::string> kHalfWidth = {"ｱ", "ｲ", "ｳ", "ｴ", "ｵ", "ｶ", "ｷ", "ｸ",
                                             "ｻ", "ｼ", "ﾀ", "ﾁ", "ﾅ", "ﾆ", "ﾊ", "ﾏ"};
const std::vector<std::string> kCp932 = {"①", "②", "髙", "﨑", "あ", "か", "さ", "た"};
// Matches kTraditional entry by entry, differing only in 强, 长 and 声, which are 強, 長 and 聲 there.
const std::vector<std::string> kSimplified = {"强", "弱", "长", "高", "歌", "音", "声", "息",
                                              "春", "夏", "秋", "冬", "山", "水", "火", "木"};
const std::vector<std::string> kTraditional = {"強", "弱", "長", "高", "歌", "音", "聲", "息",
                                               "春", "夏", "秋", "冬", "山", "水", "火", "木"};
const std::vector<std::string> kHangul = {"가", "나", "다", "라", "마", "바", "사", "아",
                                          "자", "차", "카", "타", "파", "하", "강", "음"};
const std::vector<std::string> kUhcOnly = {"똠", "뷁", "쌰", "갂", "뀀", "햏", "쏼", "뛟"};
const std::vector<std::string> kLatin = {"café",  "été",   "garçon", "über",  "schön", "niño",
                                         "señor", "crème", "déjà",   "année", "forêt", "mañana"};
const std::vector<std::string> kRomaji = {"ka", "sa", "ta", "na", "ha", "ma", "ya", "ra", "wa"};

}  // namespace syllables

std::string VoiceBank(const std::vector<std::string>& syllables, size_t lines, unsigned seed) {
  std::minstd_rand generator(seed);
  auto word = [&] {
    std::string word;
    // The length, one to three syllables, is drawn once as the loop starts. The list must not be
    // empty, since its size is the divisor below.
    for (size_t i = 0, n = 1 + generator() % 3; i < n; ++i) {
      word += syllables[generator() % syllables.size()];
    }
    return word;
  };
  std::string bank;
  for (size_t i = 0; i < lines; ++i) {
    bank += word() + ".wav=- " + word() + "," + std::to_string(generator() % 3000) + "," +
            std::to_string(generator() % 500) + ",-" + std::to_string(generator() % 1000) + "," +
            std::to_string(generator() % 300) + "," + std::to_string(generator() % 100) + "\r\n";
  }
  return bank;
}

std::string Saved(const std::string& utf8, const std::string& charset) {
  const precomma::StatusOr<std::string> saved = precomma::Recode(utf8, "UTF-8", charset);
  // A failed conversion becomes an empty string, and its reason is dropped.
  return saved.ok() ? *saved : std::string();
}

std::string Repeated(const std::string& line, size_t count) {
  std::string lines;
  lines.reserve(line.size() * count);
  for (size_t i = 0; i < count; ++i) lines += line;
  return lines;
}

std::string NumberedLines(size_t count, const std::string& text) {
  std::string lines;
  for (size_t i = 0; i < count; ++i) {
    lines += "voice_" + std::to_string(i) + ".wav=are" + text + ",2668," + std::to_string(i % 977) +
             "\n";
  }
  return lines;
}

std::vector<std::string_view> Pieces(std::string_view input, size_t size) {
  std::vector<std::string_view> pieces;
  // Ten bytes in pieces of 4 give 4, 4 and 2. The size must be above zero, or the loop would not
  // advance; the pieces point into the input, which must outlive them.
  for (size_t at = 0; at < input.size(); at += size) pieces.push_back(input.substr(at, size));
  return pieces;
}

void ScratchDirTest::SetUp() {
  root_ = fs::temp_directory_path() / ("precomma-test-" + std::to_string(std::random_device()()));
  fs::create_directories(root_ / "work");
  // Saved before the change below, so that TearDown can go back.
  previous_dir_ = fs::current_path();
  fs::current_path(root_ / "work");
}

void ScratchDirTest::TearDown() {
  // Leaves the work directory before removing it, as Windows does not delete a process's current
  // directory.
  fs::current_path(previous_dir_);
  fs::remove_all(root_);
}

void PrecommaTest::SetUp() {
  // The first call fixes the program's absolute path, which must happen before the base class
  // changes the current directory.
  Executable();
  ScratchDirTest::SetUp();
}

Result PrecommaTest::Run(const std::vector<std::string>& args, const std::string& input) {
  // The stream files lie beside the work directory, not in it, so Names does not list them. The
  // next run overwrites them.
  WriteFile(root_ / "stdin", input);
  Result result;
  result.status = Spawn(args, root_ / "stdin", root_ / "stdout", root_ / "stderr");
  result.out = ReadFile(root_ / "stdout");
  // Only the messages have their line ends evened out; the output keeps its exact bytes.
  result.err = WithLineFeeds(ReadFile(root_ / "stderr"));
  return result;
}

std::set<std::string> ScratchDirTest::Names() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(NameOf(entry.path()));
  return names;
}

}  // namespace precomma_test
