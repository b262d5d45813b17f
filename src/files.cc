#include "files.h"

#include <new>
#include <system_error>

namespace precomma {

OutputFile::OutputFile() : buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
  SetBuffer(buffer_.get(), buffer_.get() + kBufferSize);
}

OutputFile::~OutputFile() {
  writer_.reset();
  Discard();
}

void OutputFile::Overflow(std::string_view bytes) {
  while (status_.ok()) {
    const size_t room = Room();
    if (bytes.size() <= room) return Put(bytes);
    Put(bytes.substr(0, room));
    bytes.remove_prefix(room);
    status_ = HandOver();
  }
  Clear();
}

Status OutputFile::HandOver() {
  if (!writer_ && !writes_here_) {
    auto write = [this](std::string_view bytes) { return WriteAll(bytes); };
    // Without a thread or the memory for its buffers, the writing is only slower.
    try {
      writer_ = std::make_unique<BackgroundWriter>(write, kBufferSize, kSpareBuffers);
    } catch (const std::system_error&) {
      writes_here_ = true;
    } catch (const std::bad_alloc&) {
      writes_here_ = true;
    }
  }
  if (writes_here_) return WriteBuffered();
  buffer_ = writer_->Swap(std::move(buffer_), Buffered().size());
  SetBuffer(buffer_.get(), buffer_.get() + kBufferSize);
  return writer_->status();
}

Status OutputFile::WriteBuffered() {
  Status written = WriteAll(Buffered());
  Clear();
  return written;
}

Status OutputFile::Drain() {
  if (!writer_) return WriteBuffered();
  HandOver();
  Status finished = writer_->Finish();
  writer_.reset();
  return finished;
}

Status OutputFile::Commit() {
  if (status_.ok()) status_ = Drain();
  if (status_.ok()) status_ = Install();
  return status_;
}

}  // namespace precomma
