/*
 * Test support that lets a test work on files by bare name in a scratch directory, and spells out
 * UTF-16 input byte by byte. The file helpers resolve names against a path that SetUp chooses, so
 * they work only between SetUp and TearDown.
 */
#ifndef PRECOMMA_SCRATCH_DIR_TEST_H_
#define PRECOMMA_SCRATCH_DIR_TEST_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace precomma {

/// Gives each test a directory of its own, emptied before and removed after.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("precomma-" + std::string(test->test_suite_name()) + "-" + test->name());
    // The path is the same on every run, so files left by a run that broke off would otherwise
    // show up in this one.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }

  // Binary mode keeps "\r\n" as two characters on Windows too. A file that cannot be opened reads
  // as an empty string.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.insert(entry.path().filename().string());
    return names;
  }

  std::filesystem::path dir_;
};

/// The bytes of `units` in UTF-16 of the byte order asked for.
inline std::string Utf16(std::u16string_view units, bool big_endian = false) {
  std::string bytes;
  for (char16_t unit : units) {
    // U+672C splits into 67 and 2C, written in that order for big-endian and as 2C 67 otherwise.
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

}  // namespace precomma

#endif  // PRECOMMA_SCRATCH_DIR_TEST_H_
