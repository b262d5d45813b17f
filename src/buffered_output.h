#ifndef PRECOMMA_BUFFERED_OUTPUT_H_
#define PRECOMMA_BUFFERED_OUTPUT_H_

#include <cstddef>
#include <memory>
#include <string_view>

#include "background_writer.h"
#include "byte_sink.h"
#include "status.h"

namespace precomma {

/// Collects output bytes in a buffer and hands each full one to a write function; from the
/// second on, on a thread of its own, so that the caller fills the next buffer meanwhile.
class BufferedOutput : public ByteSink {
 public:
  /// Bytes collected before they are written.
  static constexpr size_t kBufferSize = size_t{1} << 20;
  /// Full buffers that may wait for the second thread to write them.
  static constexpr size_t kSpareBuffers = 2;

  /// Passes the bytes to `write`, which must outlive this and may be called on another thread.
  explicit BufferedOutput(BackgroundWriter::WriteFunction write);
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;
  /// Stops the second thread; bytes not yet written are dropped.
  ~BufferedOutput() override;

  /// The first write failure known so far, a buffer or a few after it happened on the second
  /// thread; once there is one, later bytes are dropped.
  const Status& status() const { return status_; }
  /// Writes everything buffered or queued, and returns the first failure.
  [[nodiscard]] Status Flush();

 private:
  void Overflow(std::string_view bytes) override;
  /// Hands the full buffer to the second thread, starting it the first time.
  Status HandOver();
  /// Writes what is buffered, on this thread.
  Status WriteBuffered();

  BackgroundWriter::WriteFunction write_;
  /// Where the first buffer could not be handed to a second thread: all is written here.
  bool writes_here_ = false;
  BackgroundWriter::Buffer buffer_;
  Status status_;
  std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace precomma

#endif  // PRECOMMA_BUFFERED_OUTPUT_H_
