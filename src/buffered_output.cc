/*
 * Fills one buffer and trades it for an empty one when more bytes come than fit; the background
 * writer is created at the first such trade, so short output needs no thread. The first failure
 * stays in `status_` and ends all writing.
 */
#include "buffered_output.h"

#include <new>
#include <system_error>
#include <utility>

namespace precomma {

BufferedOutput::BufferedOutput(BackgroundWriter::WriteFunction write)
    : write_(std::move(write)), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
  SetBuffer(buffer_.get(), buffer_.get() + kBufferSize);
}

BufferedOutput::~BufferedOutput() = default;

void BufferedOutput::Overflow(std::string_view bytes) {
  while (status_.ok()) {
    const size_t room = Room();
    // A rest that exactly fills the buffer stays there until more bytes or a Flush come.
    if (bytes.size() <= room) return Put(bytes);
    Put(bytes.substr(0, room));
    bytes.remove_prefix(room);
    status_ = HandOver();
  }
  Clear();
}

Status BufferedOutput::HandOver() {
  if (!writer_ && !writes_here_) {
    // Without a thread or the memory for its buffers, the writing is only slower.
    try {
      writer_ = std::make_unique<BackgroundWriter>(write_, kBufferSize, kSpareBuffers);
    } catch (const std::system_error&) {
      writes_here_ = true;
    } catch (const std::bad_alloc&) {
      writes_here_ = true;
    }
  }
  if (writes_here_) return WriteBuffered();
  buffer_ = writer_->Swap(std::move(buffer_), Buffered().size());
  // Swap returns another buffer, so the sink must be pointed at it before the next Put.
  SetBuffer(buffer_.get(), buffer_.get() + kBufferSize);
  return writer_->status();
}

Status BufferedOutput::WriteBuffered() {
  Status written = write_(Buffered());
  Clear();
  return written;
}

Status BufferedOutput::Flush() {
  if (!status_.ok()) return status_;
  if (!writer_) {
    status_ = WriteBuffered();
    return status_;
  }
  Status handed = HandOver();
  Status finished = writer_->Finish();
  // Destroying the writer drops queued buffers, hence Finish first; a later overflow starts a new
  // one.
  writer_.reset();
  status_ = handed.ok() ? std::move(finished) : std::move(handed);
  return status_;
}

}  // namespace precomma
