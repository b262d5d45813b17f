#include "buffered_output.h"

#include <gtest/gtest.h>

#include <string>

namespace precomma {
namespace {

TEST(BufferedOutputTest, WritesEveryPieceInOrder) {
  std::string written;
  size_t writes = 0;
  std::string expected;
  {
    BufferedOutput out([&](std::string_view bytes) {
      written.append(bytes);
      ++writes;
      return Status();
    });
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

TEST(BufferedOutputTest, WriteFailureIsKeptAndReported) {
  size_t writes = 0;
  BufferedOutput out([&writes](std::string_view) {
    ++writes;
    return Status("out.txt", std::make_error_code(std::errc::no_space_on_device));
  });
  // The failure is known at the latest once the caller waits for a buffer to come back.
  const std::string full_buffer(BufferedOutput::kBufferSize, 'x');
  for (size_t i = 0; i < BufferedOutput::kSpareBuffers + 2 && out.status().ok(); ++i) {
    out.Put(full_buffer);
  }
  EXPECT_EQ(std::errc::no_space_on_device, out.status().error());
  out.Put(full_buffer);
  out.Put(full_buffer);
  EXPECT_EQ("out.txt: no space left on device", out.Flush().ToString());
  EXPECT_EQ(1u, writes);
}

}  // namespace
}  // namespace precomma
