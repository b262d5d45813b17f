#include "files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "scratch_dir_test.h"

namespace precomma {
namespace {

using FilesTest = ScratchDirTest;

TEST_F(FilesTest, CommitReplacesWithEveryPieceInOrder) {
  WriteFile("out.txt", "old contents that are longer than the new ones\n");
  std::string expected;
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(PathOf("out.txt")).ok());
    // Pieces smaller than, equal to and larger than the buffer, across its edges.
    for (size_t size :
         {size_t{1}, size_t{100}, size_t{262143}, size_t{262144}, size_t{3}, size_t{700001}}) {
      std::string piece(size, static_cast<char>('a' + size % 26));
      out.Put(piece);
      expected += piece;
    }
    ASSERT_TRUE(out.Commit().ok());
  }
  EXPECT_EQ(expected, ReadFile("out.txt"));
  EXPECT_EQ((std::set<std::string>{"out.txt"}), Names());
}

TEST_F(FilesTest, UncommittedOutputLeavesNoTrace) {
  WriteFile("out.txt", "old\n");
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(PathOf("out.txt")).ok());
    out.Put(std::string(OutputFile::kBufferSize + 1, 'n'));
  }
  {
    OutputFile fresh;
    ASSERT_TRUE(fresh.Open(PathOf("new.txt")).ok());
    fresh.Put("new\n");
  }
  EXPECT_EQ("old\n", ReadFile("out.txt"));
  EXPECT_EQ((std::set<std::string>{"out.txt"}), Names());
}

// Windows has no device that is always full.
#ifndef _WIN32
TEST_F(FilesTest, WriteFailureIsKeptAndReported) {
  OutputFile out;
  ASSERT_TRUE(out.Open("/dev/full").ok());
  // The failure is known at the latest once the caller waits for a buffer to come back.
  const std::string full_buffer(OutputFile::kBufferSize, 'x');
  for (size_t i = 0; i < OutputFile::kSpareBuffers + 2 && out.status().ok(); ++i) {
    out.Put(full_buffer);
  }
  EXPECT_EQ(std::errc::no_space_on_device, out.status().error());
  out.Put("more");
  EXPECT_EQ("/dev/full: no space left on device", out.Commit().ToString());
}
#endif

TEST_F(FilesTest, InputReadsEveryByteThenReportsTheEnd) {
  const std::string bytes("a\0b\r\n\x1a\xff", 7);
  WriteFile("in.txt", bytes);
  InputFile in;
  ASSERT_TRUE(in.Open(PathOf("in.txt")).ok());
  std::string read;
  char buffer[3];
  size_t count = 0;
  do {
    ASSERT_TRUE(in.Read(buffer, sizeof buffer, &count).ok());
    read.append(buffer, count);
  } while (count > 0);
  EXPECT_EQ(bytes, read);
}

TEST_F(FilesTest, ReportsFilesThatCannotBeUsed) {
  InputFile missing;
  EXPECT_EQ(std::errc::no_such_file_or_directory, missing.Open(PathOf("missing")).error());
  // Some systems refuse to open a directory, others to read it.
  InputFile directory;
  Status status = directory.Open(dir_.string());
  if (status.ok()) {
    char buffer[8];
    size_t count = 0;
    status = directory.Read(buffer, sizeof buffer, &count);
  }
  EXPECT_EQ(std::errc::is_a_directory, status.error());
  OutputFile into_directory;
  EXPECT_EQ(std::errc::is_a_directory, into_directory.Open(dir_.string()).error());
  OutputFile in_missing_directory;
  EXPECT_EQ(std::errc::no_such_file_or_directory,
            in_missing_directory.Open(PathOf("missing/out.txt")).error());
}

}  // namespace
}  // namespace precomma
