/*
 * Two lists under one mutex carry the buffers around: full_ holds the jobs for the thread, free_
 * the buffers it is done with. Swap adds to the first and takes from the second, while Run does
 * the reverse. The job numbers are counts, so a job is done once written_count_ reaches its
 * number.
 */
#include "rewrite/background_writer.h"

namespace precomma {

BackgroundWriter::BackgroundWriter(WriteFunction write, size_t buffer_size, size_t spares)
    : write_(std::move(write)) {
  for (size_t i = 0; i < spares; ++i) {
    free_.push_back(std::make_unique_for_overwrite<char[]>(buffer_size));
  }
  // Started last, when free_ is already filled, because Run uses the same members at once.
  thread_ = std::thread(&BackgroundWriter::Run, this);
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

BackgroundWriter::Buffer BackgroundWriter::Swap(Buffer full, Pieces pieces, uint64_t* job) {
  std::unique_lock<std::mutex> lock(mutex_);
  full_.emplace_back(std::move(full), std::move(pieces));
  *job = ++queued_count_;
  queued_.notify_one();
  freed_.wait(lock, [this] { return !free_.empty(); });
  Buffer empty = std::move(free_.back());
  free_.pop_back();
  return empty;
}

void BackgroundWriter::WaitWritten(uint64_t job) {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this, job] { return written_count_ >= job; });
}

Status BackgroundWriter::status() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

Status BackgroundWriter::Finish() {
  WaitWritten(queued_count_);
  return status();
}

void BackgroundWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !full_.empty(); });
    if (stopping_) return;
    auto [buffer, pieces] = std::move(full_.front());
    full_.pop_front();
    if (status_.ok()) {
      // Unlocked during the write, so that Swap can queue the next job meanwhile.
      lock.unlock();
      Status written = write_(pieces);
      lock.lock();
      status_ = written;
    }
    // A dropped job also gives its buffer back and is counted, or Swap and WaitWritten would block
    // after a failure.
    free_.push_back(std::move(buffer));
    ++written_count_;
    freed_.notify_one();
  }
}

}  // namespace precomma
