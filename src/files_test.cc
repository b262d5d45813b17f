/*
 * Exercises file input and output against real files in a scratch directory, then checks the
 * helpers that split paths and make up temporary names. The output tests follow one order, Open,
 * Write, then either Commit or destruction, and look at both the target's contents and the set of
 * names left behind, so a stray temporary file fails them too. The failure tests compare portable
 * error codes, except for one that checks the full message text. The name tests touch no files and
 * run through tables of cases, some of which differ between Windows and other systems.
 */
#include "files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "directory.h"
#include "test_helpers.h"

namespace precomma {
namespace {

using precomma_test::ReadFile;
using precomma_test::ScratchDirTest;
using precomma_test::WriteFile;

using FilesTest = ScratchDirTest;

TEST_F(FilesTest, CommitReplacesTheOldFileWhole) {
  WriteFile("out.txt", "old contents that are longer than the new ones\n");
  {
    OutputFile out;
    ASSERT_TRUE(out.Open("out.txt").ok());
    ASSERT_TRUE(out.Write("new ").ok());
    ASSERT_TRUE(out.Write(std::string(700001, 'n')).ok());
    // Until Commit() the bytes go to a separate file, so a reader of the target still sees the old
    // contents in full.
    EXPECT_EQ("old contents that are longer than the new ones\n", ReadFile("out.txt"));
    ASSERT_TRUE(out.Commit().ok());
  }
  EXPECT_EQ("new " + std::string(700001, 'n'), ReadFile("out.txt"));
  EXPECT_EQ((std::set<std::string>{"out.txt"}), Names());
}

TEST_F(FilesTest, UncommittedOutputLeavesNoTrace) {
  WriteFile("out.txt", "old\n");
  {
    // The inner block matters: its end runs the destructor, which discards the uncommitted file
    // before the names are checked.
    OutputFile out;
    ASSERT_TRUE(out.Open("out.txt", 0666, "~").ok());
    ASSERT_TRUE(out.Write("new\n").ok());
  }
  {
    OutputFile fresh;
    // Nothing had this name before, so the final set of names also shows that an abandoned output
    // does not create its target.
    ASSERT_TRUE(fresh.Open("new.txt").ok());
    ASSERT_TRUE(fresh.Write("new\n").ok());
  }
  EXPECT_EQ("old\n", ReadFile("out.txt"));
  EXPECT_EQ((std::set<std::string>{"out.txt"}), Names());
}

// Windows has no device that is always full.
#ifndef _WIN32
TEST_F(FilesTest, WriteFailureIsReported) {
  OutputFile out;
  // A device is written directly rather than replaced, so the error comes from Write() itself,
  // with no Commit() needed.
  ASSERT_TRUE(out.Open("/dev/full").ok());
  EXPECT_EQ("/dev/full: no space left on device", out.Write("a,b\n").ToString());
}
#endif

TEST_F(FilesTest, InputReadsEveryByteThenReportsTheEnd) {
  // The length is given because the string holds a NUL, where a plain C string would end. The line
  // ending and 0x1a would be altered or end the input early if Windows read the file in text mode.
  const std::string bytes("a\0b\r\n\x1a\xff", 7);
  WriteFile("in.txt", bytes);
  InputFile in;
  ASSERT_TRUE(in.Open("in.txt").ok());
  std::string read;
  // Smaller than the input, so that 7 bytes take several reads, such as 3, 3 and 1, before the
  // read of 0 that ends the loop.
  char buffer[3];
  size_t count = 0;
  do {
    const StatusOr<size_t> got = in.Read(buffer, sizeof buffer);
    ASSERT_TRUE(got.ok());
    count = *got;
    read.append(buffer, count);
  } while (count > 0);
  EXPECT_EQ(bytes, read);
}

TEST_F(FilesTest, ReportsFilesThatCannotBeUsed) {
  InputFile missing;
  EXPECT_EQ(std::errc::no_such_file_or_directory, missing.Open("missing").error());
  // Some systems refuse to open a directory, others to read it.
  InputFile directory;
  Status status = directory.Open(".");
  if (status.ok()) {
    char buffer[8];
    status = directory.Read(buffer, sizeof buffer).status();
  }
  EXPECT_EQ(std::errc::is_a_directory, status.error());
  OutputFile into_directory;
  EXPECT_EQ(std::errc::is_a_directory, into_directory.Open(".").error());
  OutputFile in_missing_directory;
  EXPECT_EQ(std::errc::no_such_file_or_directory,
            in_missing_directory.Open("missing/out.txt").error());
}

TEST(FileNamesTest, DirectoryAndNameAsTheSystemReadsThem) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  };
  // A root keeps its separator, since an empty directory would mean something else, and a path
  // that ends in a separator has an empty name. Backslashes and colons split paths on Windows
  // only.
  const Case cases[] = {
      {"oto.txt", ".", "oto.txt"},
      {"d/oto.txt", "d", "oto.txt"},
      {"/oto.txt", "/", "oto.txt"},
      {"a/b/", "a/b", ""},
#ifdef _WIN32
      {"d\\oto.txt", "d", "oto.txt"},
      {"C:\\oto.txt", "C:\\", "oto.txt"},
      {"C:oto.txt", "C:", "oto.txt"},
      {"\\\\?\\C:\\d\\oto.txt", "\\\\?\\C:\\d", "oto.txt"},
      {"\\\\server\\share\\oto.txt", "\\\\server\\share", "oto.txt"},
#else
      {"d\\oto.txt", ".", "d\\oto.txt"}, {"C:oto.txt", ".", "C:oto.txt"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.directory, DirectoryOf(c.path)) << c.path;
    EXPECT_EQ(c.name, BaseName(c.path)) << c.path;
  }
}

TEST(FileNamesTest, TemporaryNamesAreHiddenShortAndCutBetweenCharacters) {
  std::string kanji;
  // 360 bytes in 120 characters of three bytes each, so a cut at an arbitrary byte could split a
  // character.
  for (int i = 0; i < 120; ++i) kanji += "\xe6\xbc\xa2";
  for (const std::string& name : {std::string("oto.txt"), std::string(255, 'n'), kanji}) {
    const std::string temporary = TemporaryName(name);
    ASSERT_LE(temporary.size(), kLongestName) << name;
    ASSERT_EQ('.', temporary[0]);
    const size_t suffix = temporary.rfind('.');
    // The name ends in a dot and six more characters.
    EXPECT_EQ(temporary.size() - 7, suffix) << temporary;
    const std::string kept = temporary.substr(1, suffix - 1);
    EXPECT_EQ(0u, name.find(kept)) << temporary;
    // Whole characters only: what is kept of the kanji is a multiple of their three bytes.
    if (name == kanji) {
      EXPECT_EQ(0u, kept.size() % 3) << kept.size();
    }
    // The two dots and six characters take 8 bytes, and backing up to a character boundary may
    // cost up to 3 more, hence 11. This also rules out an empty kept part, which the prefix check
    // above would accept.
    EXPECT_GE(kept.size(), std::min(name.size(), kLongestName - 11)) << temporary;
  }
}

TEST(FileNamesTest, WindowsDropsDotsAndSpacesAtTheEnd) {
  // Only the end counts: a leading dot or an inner space does no harm.
  for (const char* name : {"oto.txt~", "~", ".orig", "a b"}) EXPECT_TRUE(KeepsEnding(name));
  for (const char* name : {".", " ", "..", "~."}) {
#ifdef _WIN32
    EXPECT_FALSE(KeepsEnding(name)) << name;
#else
    EXPECT_TRUE(KeepsEnding(name)) << name;
#endif
  }
}

}  // namespace
}  // namespace precomma
