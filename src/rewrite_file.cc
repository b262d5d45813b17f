#include "rewrite_file.h"

#include <memory>

#include "buffered_output.h"
#include "files.h"
#include "rewriter.h"
#include "utf8_scan.h"

namespace precomma {

namespace {

constexpr size_t kChunkSize = size_t{1} << 20;

/// Reads until `buffer` is full or the input ends.
Status ReadFull(InputFile& in, char* buffer, size_t size, size_t* count) {
  *count = 0;
  while (*count < size) {
    size_t got = 0;
    Status status = in.Read(buffer + *count, size - *count, &got);
    if (!status.ok()) return status;
    if (got == 0) break;
    *count += got;
  }
  return {};
}

std::unique_ptr<LineRewriter> RewriterFor(const Insertion& insertion) {
  if (insertion.layout == Layout::kBytes) return std::make_unique<Rewriter>(insertion.text);
  return std::make_unique<Utf16Rewriter>(insertion.text, insertion.layout == Layout::kUtf16Be);
}

}  // namespace

Status RewriteFile(const std::string& input, const std::string& output, CharsetGuard& guard,
                   const std::string& backup_suffix) {
  InputFile in;
  Status status = in.Open(input);
  if (!status.ok()) return status;

  // The first block, read whole where the input can give it, decides what TEXT is, before
  // any file is made.
  auto chunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
  size_t count = 0;
  status = ReadFull(in, chunk.get(), kChunkSize, &count);
  if (!status.ok()) return status;
  Insertion insertion;
  status =
      guard.Choose(std::string_view(chunk.get(), count), count < kChunkSize, in.name(), &insertion);
  if (!status.ok()) return status;

  OutputFile file;
  status = file.Open(output, in.max_output_mode(), backup_suffix);
  if (!status.ok()) return status;
  if (file.WritesInto(in)) return Status(in.name(), MakeError(PrecommaError::kInputIsOutput));
  BufferedOutput out([&file](std::string_view bytes) { return file.Write(bytes); });
  std::unique_ptr<LineRewriter> rewriter = RewriterFor(insertion);
  while (count != 0) {
    rewriter->Feed(std::string_view(chunk.get(), count), out);
    if (!out.status().ok()) return out.status();
    status = in.Read(chunk.get(), kChunkSize, &count);
    if (!status.ok()) return status;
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
