#ifndef PRECOMMA_FILES_H_
#define PRECOMMA_FILES_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "background_writer.h"
#include "rewriter.h"
#include "status.h"

namespace precomma {

/// Names standard input as an input and standard output as an output.
inline constexpr std::string_view kStandardStream = "-";

/// Whether a file of any kind has the name `path`.
bool Exists(const std::string& path);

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
  /// The file as messages name it.
  const std::string& name() const { return name_; }
  /// The widest permission bits that a new file made from this input may have: a regular
  /// file's own, so that a copy is never open to more people than the original.
  unsigned max_output_mode() const { return max_output_mode_; }

 private:
  friend class OutputFile;

  std::string name_;
  int fd_ = -1;
  unsigned max_output_mode_ = 0666;
};

/// The output, written through a buffer; once a first buffer has filled, on a second thread.
/// A regular file, a symbolic link to one, a dangling link or a missing file is replaced whole
/// by Commit(), and left as it was if Commit() is never reached; other files (devices, pipes,
/// links to them) and standard output are written directly.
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

  /// Prepares to write `path`; "-" is standard output. Nothing is visible at `path` yet. A new
  /// file gets at most the permission bits `max_mode`, narrowed by the umask.
  Status Open(const std::string& path, unsigned max_mode = 0666);
  /// Whether the output is written directly into the input's own regular file, which it would
  /// then read again.
  bool WritesInto(const InputFile& input) const;
  /// The first write failure known so far, a buffer or a few after it happened on the second
  /// thread; once there is one, later bytes are dropped.
  const Status& status() const { return status_; }
  /// Keeps the file that the output replaces, where there is one, as `path`, which takes it
  /// right before the new file takes its place.
  void BackUpTo(std::string path) { backup_path_ = std::move(path); }
  /// Writes what is buffered and puts the new file in place of the old.
  Status Commit();

 private:
  void Overflow(std::string_view bytes) override;
  /// Hands the full buffer to the second thread, starting it the first time.
  Status HandOver();
  /// Writes what is buffered, on this thread.
  Status WriteBuffered();
  /// Writes all that is buffered or queued.
  Status Drain();
  Status WriteAll(std::string_view bytes);
  Status Install();
  void Discard();
#ifndef _WIN32
  /// Opens the new file in the output's directory, without a name where the system can.
  Status CreateTemporary(mode_t mode);
  /// Gives the new file the replaced file's owner, group, mode, ACL and extended attributes,
  /// as far as the caller may.
  Status KeepAttributes();
  /// Names the new file if it has no name yet, closes it and renames it to the output.
  Status Rename();
#endif
  /// Gives the old file a second, hidden name, then the backup's.
  Status BackUp();

  std::string name_;
  std::string dir_;
  std::string temp_path_;
  std::string backup_path_;
  /// The old file's second name until it becomes the backup.
  std::string backup_temp_path_;
  int fd_ = -1;
  bool replaces_ = false;
  /// Whether what is replaced is a regular file, which the new one takes after.
  bool replaces_file_ = false;
  /// Where the first buffer could not be handed to a second thread: all is written here.
  bool writes_here_ = false;
#ifdef _WIN32
  /// The replaced file's attributes that the new one takes over.
  unsigned long kept_attributes_ = 0;
#else
  /// The replaced regular file, open for reading its ACL and extended attributes; -1 where
  /// there is none, or it cannot be read.
  int old_fd_ = -1;
  struct stat old_ = {};
#endif
  BackgroundWriter::Buffer buffer_;
  Status status_;
  std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace precomma

#endif  // PRECOMMA_FILES_H_
