#ifndef PRECOMMA_BUFFERED_OUTPUT_H_
#define PRECOMMA_BUFFERED_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/status.h"
#include "rewrite/background_writer.h"
#include "rewrite/byte_sink.h"

namespace precomma {

/// Collects output bytes in a buffer and hands each full one to a write function, on a thread
/// of its own where asked, so that the caller fills the next buffer meanwhile. Long runs of
/// the input are written from where they were read, between the buffered bytes.
class BufferedOutput : public ByteSink {
 public:
  /// Bytes collected before they are written.
  static constexpr size_t kBufferSize = size_t{512} << 10;
  /// Full buffers that may wait for the second thread to write them.
  static constexpr size_t kSpareBuffers = 2;

  /// Passes the bytes to `write`, which must outlive this; where `threaded`, it is called on a
  /// second thread, started when the first buffer is full.
  BufferedOutput(BackgroundWriter::WriteFunction write, bool threaded);
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;
  /// Stops the second thread; bytes not yet written are dropped.
  ~BufferedOutput() override;

  /// The first write failure known so far, a buffer or a few after it happened on the second
  /// thread; once there is one, later bytes are dropped.
  const Status& status() const { return status_; }
  /// Ends the use of the input given so far; returns the mark that WaitWritten() takes before
  /// that input's memory is used again.
  uint64_t Release();
  /// Waits until the input released with `mark` is written, or dropped after a failure.
  void WaitWritten(uint64_t mark);
  /// Writes everything buffered or queued, and returns the first failure.
  [[nodiscard]] Status Flush();

 private:
  void Overflow(std::string_view bytes) override;
  void PutInPlace(std::string_view bytes) override;
  /// Ends the piece of the buffer that the bytes put since the last piece make.
  void EndPiece();
  /// Hands the pieces to the second thread, starting it the first time.
  Status HandOver();
  /// Writes the pieces on this thread.
  Status WriteHere();

  BackgroundWriter::WriteFunction write_;
  /// Where no second thread is wanted, or none could be started: all is written here.
  bool writes_here_;
  BackgroundWriter::Buffer buffer_;
  /// What is put but not yet handed over, in order.
  BackgroundWriter::Pieces pieces_;
  const char* piece_start_ = nullptr;
  /// Whether pieces_ holds bytes of the input.
  bool in_place_ = false;
  /// The last job handed over with bytes of the input not yet released, or 0.
  uint64_t in_place_job_ = 0;
  Status status_;
  std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace precomma

#endif  // PRECOMMA_BUFFERED_OUTPUT_H_
