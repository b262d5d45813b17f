#include "rewrite_file.h"

#include <memory>

#include "files.h"
#include "rewriter.h"

namespace precomma {

namespace {

constexpr size_t kChunkSize = size_t{1} << 20;

}  // namespace

Status RewriteFile(const std::string& input, const std::string& output, std::string_view text) {
  InputFile in;
  Status status = in.Open(input);
  if (!status.ok()) return status;
  OutputFile out;
  status = out.Open(output, in.max_output_mode());
  if (!status.ok()) return status;
  if (out.WritesInto(in)) return Status(in.name(), InputIsOutputError());

  Rewriter rewriter(text);
  auto chunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
  for (;;) {
    size_t count = 0;
    status = in.Read(chunk.get(), kChunkSize, &count);
    if (!status.ok()) return status;
    if (count == 0) break;
    rewriter.Feed(std::string_view(chunk.get(), count), out);
    if (!out.status().ok()) return out.status();
  }
  // Closed first, so that the input may be the very file the output replaces.
  in.Close();
  return out.Commit();
}

}  // namespace precomma
