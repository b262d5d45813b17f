#ifndef PRECOMMA_BACKGROUND_WRITER_H_
#define PRECOMMA_BACKGROUND_WRITER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "status.h"

namespace precomma {

/// Writes full buffers in order on a thread of its own while the caller fills the next one.
class BackgroundWriter {
 public:
  using Buffer = std::unique_ptr<char[]>;
  using WriteFunction = std::function<Status(std::string_view bytes)>;

  /// Starts the thread, which passes each queued buffer's bytes to `write` until one call
  /// fails; `spares` buffers of `buffer_size` bytes circulate besides the caller's own.
  BackgroundWriter(WriteFunction write, size_t buffer_size, size_t spares);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  /// Stops the thread; buffers still queued are dropped unwritten.
  ~BackgroundWriter();

  /// Queues the first `size` bytes of `full` and returns an empty buffer, waiting while
  /// every buffer is queued.
  Buffer Swap(Buffer full, size_t size);
  /// The first failure of `write` so far; later buffers are dropped unwritten.
  Status status();
  /// Waits until every queued buffer is written or dropped; returns the first failure.
  Status Finish();

 private:
  void Run();

  WriteFunction write_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable freed_;
  std::deque<std::pair<Buffer, size_t>> full_;
  std::vector<Buffer> free_;
  /// Buffers queued or being written.
  size_t pending_ = 0;
  bool stopping_ = false;
  Status status_;
  std::thread thread_;
};

}  // namespace precomma

#endif  // PRECOMMA_BACKGROUND_WRITER_H_
