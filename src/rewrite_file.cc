#include "rewrite_file.h"

#include <memory>

#include "buffered_output.h"
#include "files.h"
#include "rewriter.h"
#include "utf8_scan.h"

namespace precomma {

namespace {

constexpr size_t kChunkSize = size_t{1} << 20;

/// Reads until `buffer` is full or the input ends; returns how many bytes it holds.
StatusOr<size_t> ReadFull(InputFile& in, char* buffer, size_t size) {
  size_t count = 0;
  while (count < size) {
    const StatusOr<size_t> got = in.Read(buffer + count, size - count);
    if (!got.ok()) return got.status();
    if (*got == 0) break;
    count += *got;
  }
  return count;
}

std::unique_ptr<LineRewriter> RewriterFor(const Insertion& insertion) {
  if (insertion.layout == Layout::kBytes) return std::make_unique<ByteRewriter>(insertion.text);
  return std::make_unique<Utf16Rewriter>(insertion.text, insertion.layout == Layout::kUtf16Be);
}

}  // namespace

Status RewriteFile(const std::string& input, const std::string& output, CharsetGuard& guard,
                   const std::string& backup_suffix) {
  InputFile in;
  Status status = in.Open(input);
  if (!status.ok()) return status;
  // Before any of the input is read: a pipe's would be gone.
  status = CheckBackupName(output, backup_suffix);
  if (!status.ok()) return status;

  // The first block, read whole where the input can give it, decides what TEXT is, before
  // any file is made.
  auto chunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
  const StatusOr<size_t> first = ReadFull(in, chunk.get(), kChunkSize);
  if (!first.ok()) return first.status();
  size_t count = *first;
  const StatusOr<Insertion> insertion =
      guard.Choose(std::string_view(chunk.get(), count), count < kChunkSize, in.name());
  if (!insertion.ok()) return insertion.status();

  OutputFile file;
  status = file.Open(output, in.max_output_mode(), backup_suffix);
  if (!status.ok()) return status;
  if (file.WritesInto(in)) return Status(in.name(), MakeError(PrecommaError::kInputIsOutput));
  BufferedOutput out([&file](std::string_view bytes) { return file.Write(bytes); });
  std::unique_ptr<LineRewriter> rewriter = RewriterFor(*insertion);
  while (count != 0) {
    rewriter->Feed(std::string_view(chunk.get(), count), out);
    if (!out.status().ok()) return out.status();
    const StatusOr<size_t> got = in.Read(chunk.get(), kChunkSize);
    if (!got.ok()) return got.status();
    count = *got;
    status = guard.Observe(std::string_view(chunk.get(), count), count == 0, in.name());
    if (!status.ok()) return status;
  }
  rewriter->Finish(out);
  status = out.Flush();
  if (!status.ok()) return status;
  // Closed first, so that the input may be the very file the output replaces.
  in.Close();
  return file.Commit();
}

}  // namespace precomma
