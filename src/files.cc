#include "files.h"

namespace precomma {

OutputFile::OutputFile() : buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
  SetBuffer(buffer_.get(), buffer_.get() + kBufferSize);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Overflow(std::string_view bytes) {
  if (status_.ok()) status_ = Flush();
  if (!status_.ok()) return Clear();
  if (bytes.size() >= kBufferSize) {
    status_ = WriteAll(bytes);
  } else {
    Put(bytes);
  }
}

Status OutputFile::Flush() {
  Status flushed = WriteAll(Buffered());
  Clear();
  return flushed;
}

Status OutputFile::Commit() {
  if (status_.ok()) status_ = Flush();
  if (status_.ok()) status_ = Install();
  return status_;
}

}  // namespace precomma
