/*
 * Runs real writer threads to check the order of the bytes, the wait for a single job and the stop
 * after a failure. The write functions keep what they see in locals declared before the writer,
 * which therefore outlive its thread.
 */
#include "rewrite/background_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace precomma {
namespace {

/// A write function that appends every piece to `*written`.
BackgroundWriter::WriteFunction AppendTo(std::string* written) {
  return [written](const BackgroundWriter::Pieces& pieces) {
    for (std::string_view piece : pieces) written->append(piece);
    return Status();
  };
}

TEST(BackgroundWriterTest, WritesEveryJobInOrder) {
  std::string written;
  BackgroundWriter writer(AppendTo(&written), 16, 2);
  auto buffer = std::make_unique<char[]>(16);
  const std::string elsewhere = "(kept)";
  std::string expected;
  uint64_t job = 0;
  for (size_t i = 0; i < 200; ++i) {
    // Sizes run from 0 to 16, the whole buffer, so empty pieces occur too. A size of 5 gives
    // pieces of 2 and 3 bytes around the kept text.
    const size_t size = i % 17;
    for (size_t j = 0; j < size; ++j) buffer[j] = static_cast<char>('a' + (i + j) % 26);
    // Bytes of the buffer on both sides of bytes that stay where they are.
    const std::string_view bytes(buffer.get(), size);
    BackgroundWriter::Pieces pieces{bytes.substr(0, size / 2), elsewhere, bytes.substr(size / 2)};
    expected.append(bytes.substr(0, size / 2)).append(elsewhere).append(bytes.substr(size / 2));
    // The views in the pieces stay valid, since moving the unique_ptr does not move the bytes it
    // owns.
    buffer = writer.Swap(std::move(buffer), std::move(pieces), &job);
    EXPECT_EQ(i + 1, job);
  }
  EXPECT_TRUE(writer.Finish().ok());
  EXPECT_EQ(expected, written);
}

TEST(BackgroundWriterTest, WaitsUntilAJobIsWritten) {
  std::string written;
  BackgroundWriter writer(AppendTo(&written), 8, 3);
  std::string kept = "first";
  uint64_t job = 0;
  auto buffer = writer.Swap(std::make_unique<char[]>(8), {kept}, &job);
  writer.WaitWritten(job);
  // Both words have five letters, so a first job written too late would show up as "later" twice.
  kept = "later";
  buffer = writer.Swap(std::move(buffer), {kept}, &job);
  EXPECT_TRUE(writer.Finish().ok());
  EXPECT_EQ("firstlater", written);
}

TEST(BackgroundWriterTest, StopsWritingAtTheFirstFailure) {
  int calls = 0;
  BackgroundWriter writer(
      [&calls](const BackgroundWriter::Pieces&) {
        ++calls;
        if (calls < 2) return Status();
        return Status("out", std::make_error_code(std::errc::no_space_on_device));
      },
      8, 1);
  auto buffer = std::make_unique<char[]>(8);
  uint64_t job = 0;
  // With one spare buffer, job 1 succeeds, job 2 fails, and jobs 3 to 5 are dropped without a
  // call.
  for (int i = 0; i < 5; ++i) {
    const std::string_view bytes(buffer.get(), 8);
    buffer = writer.Swap(std::move(buffer), {bytes}, &job);
  }
  // A job dropped after the failure counts as done: nothing waits for it forever.
  writer.WaitWritten(job);
  EXPECT_EQ("out: no space left on device", writer.Finish().ToString());
  // A plain int is enough: the thread takes the mutex again after each call, and Finish takes it
  // before this read.
  EXPECT_EQ(2, calls);
  EXPECT_EQ(std::errc::no_space_on_device, writer.status().error());
}

}  // namespace
}  // namespace precomma
