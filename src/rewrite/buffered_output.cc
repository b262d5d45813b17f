/*
 * Keeps the output as an ordered list of pieces, some in the buffer and some in the caller's
 * input, and writes the list as one job. A full buffer leads from Overflow to HandOver, which
 * swaps it through the background writer or writes on this thread. Bytes from piece_start_ on are
 * not yet in the list, so it is set again whenever the buffer is changed or emptied.
 */
#include "rewrite/buffered_output.h"

#include <new>
#include <system_error>
#include <utility>

namespace precomma {

BufferedOutput::BufferedOutput(BackgroundWriter::WriteFunction write, bool threaded)
    : write_(std::move(write)),
      writes_here_(!threaded),
      buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
  SetBuffer(buffer_.get(), buffer_.get() + kBufferSize);
  piece_start_ = buffer_.get();
}

BufferedOutput::~BufferedOutput() = default;

void BufferedOutput::Overflow(std::string_view bytes) {
  // With 100 bytes of room and 250 to put, the first 100 complete this buffer and 150 go into the
  // next.
  while (status_.ok()) {
    const size_t room = Room();
    if (bytes.size() <= room) return Put(bytes);
    Put(bytes.substr(0, room));
    bytes.remove_prefix(room);
    status_ = HandOver();
  }
  Clear();
  piece_start_ = Next();
}

void BufferedOutput::PutInPlace(std::string_view bytes) {
  // Lists the buffered bytes first, since they were put before these.
  EndPiece();
  pieces_.push_back(bytes);
  in_place_ = true;
}

void BufferedOutput::EndPiece() {
  if (Next() != piece_start_) pieces_.emplace_back(piece_start_, Next() - piece_start_);
  piece_start_ = Next();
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
  if (writes_here_) return WriteHere();
  EndPiece();
  uint64_t job = 0;
  buffer_ = writer_->Swap(std::move(buffer_), std::move(pieces_), &job);
  pieces_.clear();
  if (std::exchange(in_place_, false)) in_place_job_ = job;
  SetBuffer(buffer_.get(), buffer_.get() + kBufferSize);
  piece_start_ = buffer_.get();
  return writer_->status();
}

Status BufferedOutput::WriteHere() {
  EndPiece();
  Status written = write_(pieces_);
  pieces_.clear();
  in_place_ = false;
  Clear();
  piece_start_ = Next();
  return written;
}

uint64_t BufferedOutput::Release() {
  // Hands over even a partly filled buffer, so that the input's bytes belong to a job that can be
  // waited for. When written on this thread they are already out, and the mark stays 0.
  if (in_place_ && status_.ok()) status_ = HandOver();
  return std::exchange(in_place_job_, 0);
}

void BufferedOutput::WaitWritten(uint64_t mark) {
  if (mark != 0) writer_->WaitWritten(mark);
}

Status BufferedOutput::Flush() {
  if (!status_.ok()) return status_;
  if (!writer_) {
    status_ = WriteHere();
    return status_;
  }
  Status handed = HandOver();
  // Must come before the reset, because destroying the writer drops the jobs still queued.
  Status finished = writer_->Finish();
  writer_.reset();
  status_ = handed.ok() ? std::move(finished) : std::move(handed);
  return status_;
}

}  // namespace precomma
