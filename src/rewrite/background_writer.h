#ifndef PRECOMMA_BACKGROUND_WRITER_H_
#define PRECOMMA_BACKGROUND_WRITER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/status.h"

namespace precomma {

/// Writes jobs in order on a thread of its own while the caller fills the next one. A job is
/// a list of pieces, each in the job's buffer or in memory the caller keeps until it is
/// written.
class BackgroundWriter {
 public:
  using Buffer = std::unique_ptr<char[]>;
  using Pieces = std::vector<std::string_view>;
  using WriteFunction = std::function<Status(const Pieces& pieces)>;

  /// Starts the thread, which passes each queued job's pieces to `write` until one call
  /// fails; `spares` buffers of `buffer_size` bytes circulate besides the caller's own.
  BackgroundWriter(WriteFunction write, size_t buffer_size, size_t spares);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  /// Stops the thread; jobs still queued are dropped unwritten.
  ~BackgroundWriter();

  /// Queues `pieces` with the buffer `full` and returns an empty buffer, waiting while every
  /// buffer is queued; returns the job's number, counted from 1, in `*job`.
  Buffer Swap(Buffer full, Pieces pieces, uint64_t* job);
  /// Waits until the jobs up to number `job` are written or dropped.
  void WaitWritten(uint64_t job);
  /// The first failure of `write` so far; later jobs are dropped unwritten.
  Status status();
  /// Waits until every queued job is written or dropped; returns the first failure.
  Status Finish();

 private:
  void Run();

  WriteFunction write_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable freed_;
  std::deque<std::pair<Buffer, Pieces>> full_;
  std::vector<Buffer> free_;
  uint64_t queued_count_ = 0;
  uint64_t written_count_ = 0;
  bool stopping_ = false;
  Status status_;
  std::thread thread_;
};

}  // namespace precomma

#endif  // PRECOMMA_BACKGROUND_WRITER_H_
