/*
 * Runs the writer with tiny buffers and few spares, so that buffers go round many times, and
 * checks the order of the bytes and the stop after a failure.
 */
#include "background_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace precomma {
namespace {

TEST(BackgroundWriterTest, WritesEveryBufferInOrder) {
  std::string written;
  BackgroundWriter writer(
      [&written](std::string_view bytes) {
        written.append(bytes);
        return Status();
      },
      16, 2);
  auto buffer = std::make_unique<char[]>(16);
  std::string expected;
  for (size_t i = 0; i < 200; ++i) {
    // Sizes run from 0 to 16, so both an empty and a completely full buffer are queued.
    const size_t size = i % 17;
    for (size_t j = 0; j < size; ++j) buffer[j] = static_cast<char>('a' + (i + j) % 26);
    expected.append(buffer.get(), size);
    buffer = writer.Swap(std::move(buffer), size);
  }
  EXPECT_TRUE(writer.Finish().ok());
  // The writer's thread appends to `written`, so it is read only after Finish has waited.
  EXPECT_EQ(expected, written);
}

TEST(BackgroundWriterTest, StopsWritingAtTheFirstFailure) {
  int calls = 0;
  BackgroundWriter writer(
      [&calls](std::string_view) {
        ++calls;
        if (calls < 2) return Status();
        return Status("out", std::make_error_code(std::errc::no_space_on_device));
      },
      8, 1);
  auto buffer = std::make_unique<char[]>(8);
  // The second write fails, so the other three of the five buffers never reach the lambda.
  for (int i = 0; i < 5; ++i) buffer = writer.Swap(std::move(buffer), 8);
  EXPECT_EQ("out: no space left on device", writer.Finish().ToString());
  EXPECT_EQ(2, calls);
  EXPECT_EQ(std::errc::no_space_on_device, writer.status().error());
}

}  // namespace
}  // namespace precomma
