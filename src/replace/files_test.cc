/*
 * Follows an output from Open() through Write() to Commit() or destruction, and an input to its
 * end, on real files. The inner scopes matter: an OutputFile that was not committed discards its
 * new file when destroyed, so names and contents are compared after the scope closes.
 */
#include "replace/files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testing/test_helpers.h"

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
    // The 700,005 bytes written so far must not show under the output's name before Commit().
    EXPECT_EQ("old contents that are longer than the new ones\n", ReadFile("out.txt"));
    ASSERT_TRUE(out.Commit().ok());
  }
  EXPECT_EQ("new " + std::string(700001, 'n'), ReadFile("out.txt"));
  EXPECT_EQ((std::set<std::string>{"out.txt"}), Names());
}

TEST_F(FilesTest, UncommittedOutputLeavesNoTrace) {
  WriteFile("out.txt", "old\n");
  {
    OutputFile out;
    // The backup's name is made only during Commit(), so no "out.txt~" may appear here either.
    ASSERT_TRUE(out.Open("out.txt", 0666, "~").ok());
    ASSERT_TRUE(out.Write("new\n").ok());
  }
  {
    OutputFile fresh;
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
  ASSERT_TRUE(out.Open("/dev/full").ok());
  // A device is written directly, so the error comes from Write() itself, not from Commit().
  EXPECT_EQ("/dev/full: no space left on device", out.Write("a,b\n").ToString());
}
#endif

TEST_F(FilesTest, InputReadsEveryByteThenReportsTheEnd) {
  // The length is given because the NUL would otherwise end the string after one byte.
  const std::string bytes("a\0b\r\n\x1a\xff", 7);
  WriteFile("in.txt", bytes);
  InputFile in;
  ASSERT_TRUE(in.Open("in.txt").ok());
  std::string read;
  // Smaller than the input, so the 7 bytes take at least three reads before the one that returns
  // 0.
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
  // The directory is opened before the output's own name is looked up, so its absence already
  // fails Open().
  EXPECT_EQ(std::errc::no_such_file_or_directory,
            in_missing_directory.Open("missing/out.txt").error());
}

}  // namespace
}  // namespace precomma
