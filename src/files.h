#ifndef PRECOMMA_FILES_H_
#define PRECOMMA_FILES_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "background_writer.h"
#include "rewriter.h"
#include "status.h"

namespace precomma {

/// Names standard input as an input and standard output as an output.
inline constexpr std::string_view kStandardStream = "-";

/// A file, or standard input, read from start to end.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { Close(); }

  /// Opens `path` for reading; "-" is standard input.
  Status Open(const std::string& path);
  /// Reads at most `size` bytes into `buffer`; sets `*count` to 0 at the end of the input.
  Status Read(char* buffer, size_t size, size_t* count);
  /// Closes the file; standard input stays open.
  void Close();

 private:
  std::string name_;
  int fd_ = -1;
};

/// The output, written through a buffer; once a first buffer has filled, on a second thread.
/// A regular file, a symbolic link or a missing file is replaced whole by Commit(), and left
/// as it was if Commit() is never reached; other files (devices, pipes) and standard output
/// are written directly.
class OutputFile : public ByteSink {
 public:
  /// Bytes collected before they are written.
  static constexpr size_t kBufferSize = size_t{1} << 20;
  /// Full buffers that may wait for the second thread to write them.
  static constexpr size_t kSpareBuffers = 2;

  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// Discards the new file unless it was committed.
  ~OutputFile() override;

  /// Prepares to write `path`; "-" is standard output. Nothing is visible at `path` yet.
  Status Open(const std::string& path);
  /// The first write failure known so far, a buffer or a few after it happened on the second
  /// thread; once there is one, later bytes are dropped.
  const Status& status() const { return status_; }
  /// Writes what is buffered and puts the new file in place of the old.
  Status Commit();

 private:
  void Overflow(std::string_view bytes) override;
  /// Hands the full buffer to the second thread, starting it the first time.
  Status HandOver();
  /// Writes all that is buffered or queued.
  Status Drain();
  Status WriteAll(std::string_view bytes);
  Status Install();
  void Discard();
#ifndef _WIN32
  /// Gives the new file, made without a name, the name `path`.
  bool Link(const std::string& path) const;
  /// Links the new file, made without a name, to a hidden name beside the output.
  Status NameTemporarily();
#endif

  std::string name_;
  std::string dir_;
  std::string temp_path_;
  int fd_ = -1;
  bool replaces_ = false;
  bool target_existed_ = false;
#ifdef _WIN32
  /// The replaced file's attributes that the new one takes over.
  unsigned long kept_attributes_ = 0;
#endif
  BackgroundWriter::Buffer buffer_;
  Status status_;
  std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace precomma

#endif  // PRECOMMA_FILES_H_
