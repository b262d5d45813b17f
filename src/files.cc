#include "files.h"

#include <cstring>

namespace precomma {

namespace {

constexpr size_t kBufferSize = size_t{256} << 10;

}  // namespace

OutputFile::OutputFile() : buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Put(std::string_view bytes) {
  if (!status_.ok()) return;
  if (bytes.size() <= kBufferSize - buffered_) {
    std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
    return;
  }
  status_ = Flush();
  if (!status_.ok()) return;
  if (bytes.size() >= kBufferSize) {
    status_ = WriteAll(bytes);
  } else {
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    buffered_ = bytes.size();
  }
}

Status OutputFile::Flush() {
  Status flushed = WriteAll(std::string_view(buffer_.get(), buffered_));
  buffered_ = 0;
  return flushed;
}

Status OutputFile::Commit() {
  if (!status_.ok()) return status_;
  status_ = Flush();
  if (!status_.ok()) return status_;
  status_ = Install();
  return status_;
}

}  // namespace precomma
