#include "rewrite/buffered_output.h"

#include <gtest/gtest.h>

#include <string>

namespace precomma {
namespace {

/// A write function that appends every piece to `*written` and counts the calls.
BackgroundWriter::WriteFunction AppendTo(std::string* written, size_t* writes) {
  return [written, writes](const BackgroundWriter::Pieces& pieces) {
    for (std::string_view piece : pieces) written->append(piece);
    ++*writes;
    return Status();
  };
}

/// Run with a second thread that writes, and without.
class BufferedOutputTest : public testing::TestWithParam<bool> {};

TEST_P(BufferedOutputTest, WritesEveryPieceInOrder) {
  std::string written;
  size_t writes = 0;
  std::string expected;
  {
    BufferedOutput out(AppendTo(&written, &writes), GetParam());
    // Pieces smaller than, equal to and larger than the buffer, across its edges.
    for (size_t size : {size_t{1}, size_t{100}, BufferedOutput::kBufferSize - 101,
                        BufferedOutput::kBufferSize, size_t{3}, 3 * BufferedOutput::kBufferSize}) {
      std::string piece(size, static_cast<char>('a' + size % 26));
      out.Put(piece);
      expected += piece;
    }
    ASSERT_TRUE(out.Flush().ok());
  }
  EXPECT_EQ(expected, written);
  EXPECT_LE(5u, writes);
}

TEST_P(BufferedOutputTest, LongRunsOfTheInputAreWrittenBeforeItsMemoryIsUsedAgain) {
  std::string written;
  size_t writes = 0;
  std::string expected;
  {
    BufferedOutput out(AppendTo(&written, &writes), GetParam());
    // One chunk of input, read again and again as a reader's buffer is, with short and long
    // runs, a buffer's worth of copied bytes among them.
    std::string chunk;
    chunk.reserve(2 * ByteSink::kInPlaceRun);
    for (size_t round = 0; round < 40; ++round) {
      chunk.assign(ByteSink::kInPlaceRun + 7 * round, static_cast<char>('a' + round % 26));
      const std::string copied((round % 5) * BufferedOutput::kBufferSize / 3, 'x');
      out.Put(copied);
      out.PutRead(chunk);
      out.PutRead(std::string_view(chunk).substr(0, 3));
      expected.append(copied).append(chunk).append(chunk.substr(0, 3));
      out.WaitWritten(out.Release());
      ASSERT_TRUE(out.status().ok());
    }
    ASSERT_TRUE(out.Flush().ok());
  }
  EXPECT_EQ(expected, written);
}

TEST_P(BufferedOutputTest, WriteFailureIsKeptAndReported) {
  size_t writes = 0;
  BufferedOutput out(
      [&writes](const BackgroundWriter::Pieces&) {
        ++writes;
        return Status("out.txt", std::make_error_code(std::errc::no_space_on_device));
      },
      GetParam());
  // The failure is known at the latest once the caller waits for a buffer to come back.
  const std::string full_buffer(BufferedOutput::kBufferSize, 'x');
  for (size_t i = 0; i < BufferedOutput::kSpareBuffers + 2 && out.status().ok(); ++i) {
    out.Put(full_buffer);
  }
  EXPECT_EQ(std::errc::no_space_on_device, out.status().error());
  out.Put(full_buffer);
  out.PutRead(full_buffer);
  out.WaitWritten(out.Release());
  EXPECT_EQ("out.txt: no space left on device", out.Flush().ToString());
  EXPECT_EQ(1u, writes);
}

INSTANTIATE_TEST_SUITE_P(Threads, BufferedOutputTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Threaded" : "Here";
                         });

}  // namespace
}  // namespace precomma
