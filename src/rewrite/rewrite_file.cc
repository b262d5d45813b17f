#include "rewrite/rewrite_file.h"

#include <array>
#include <cstdint>
#include <memory>

#include "charset/utf8_scan.h"
#include "replace/files.h"
#include "rewrite/buffered_output.h"
#include "rewrite/rewriter.h"
#include "rewrite/suffix_check.h"
#include "system/platform.h"

namespace precomma {

namespace {

/// The first block of the input, which decides what TEXT is.
constexpr size_t kFirstBlockSize = size_t{1} << 20;
/// Each later read fills one slot of the same memory while the others wait to be written.
constexpr size_t kSlots = 4;
constexpr size_t kSlotSize = kFirstBlockSize / kSlots;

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

std::unique_ptr<LineRewriter> RewriterFor(const Insertion& insertion, bool alias_from_file) {
  const bool bytes = insertion.layout == Layout::kBytes;
  const bool big_endian = insertion.layout == Layout::kUtf16Be;
  if (alias_from_file) {
    return std::make_unique<AliasRewriter>(insertion.text, bytes ? 1 : 2, big_endian);
  }
  if (bytes) return std::make_unique<ByteRewriter>(insertion.text);
  return std::make_unique<Utf16Rewriter>(insertion.text, big_endian);
}

/// An input opened, with its first block read and TEXT chosen for it.
struct Started {
  InputFile in;
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kFirstBlockSize);
  size_t size = 0;
  /// Whether the block holds the whole input.
  bool whole = false;
  Insertion insertion;
};

/// Opens `input` and reads its first block into `*started`, which decides what TEXT is,
/// before any file is made.
Status Start(const std::string& input, const std::string& output, CharsetGuard& guard,
             const std::string& backup_suffix, Started* started) {
  InputFile& in = started->in;
  Status status = in.Open(input);
  if (!status.ok()) return status;
  // Before any of the input is read: a pipe's would be gone.
  status = CheckBackupName(output, backup_suffix);
  if (!status.ok()) return status;
  // Read whole where the input can give it.
  const StatusOr<size_t> first = ReadFull(in, started->block.get(), kFirstBlockSize);
  if (!first.ok()) return first.status();
  started->size = *first;
  started->whole = *first < kFirstBlockSize;
  StatusOr<Insertion> insertion =
      guard.Choose(std::string_view(started->block.get(), *first), started->whole, in.name());
  if (!insertion.ok()) return insertion.status();
  started->insertion = std::move(*insertion);
  return {};
}

}  // namespace

Status CheckRewrite(const std::string& input, const std::string& output, CharsetGuard& guard,
                    const RewriteOptions& options) {
  Started started;
  return Start(input, output, guard, options.backup_suffix, &started);
}

StatusOr<CharsetOffers> OfferedCharsets(const std::string& input, const CharsetGuard& guard) {
  InputFile in;
  if (Status opened = in.Open(input); !opened.ok()) return opened;
  const auto block = std::make_unique_for_overwrite<char[]>(kFirstBlockSize);
  const StatusOr<size_t> first = ReadFull(in, block.get(), kFirstBlockSize);
  if (!first.ok()) return first.status();
  return guard.Offered(std::string_view(block.get(), *first), *first < kFirstBlockSize, in.name());
}

StatusOr<Rewritten> RewriteFile(const std::string& input, const std::string& output,
                                CharsetGuard& guard, const RewriteOptions& options) {
  const std::string& backup_suffix = options.backup_suffix;
  Started started;
  Status status = Start(input, output, guard, backup_suffix, &started);
  if (!status.ok()) return status;
  InputFile& in = started.in;
  char* const block = started.block.get();
  const size_t first = started.size;
  const bool whole = started.whole;

  OutputFile file;
  status = file.Open(output, in.max_output_mode(), backup_suffix);
  if (!status.ok()) return status;
  if (file.WritesInto(in)) return Status(in.name(), MakeError(PrecommaError::kInputIsOutput));
  // Declared after the block, whose bytes it may still be writing when it stops. A second
  // thread writes while this one reads, where the input is longer than the block and a
  // second processor is free: on a busy machine, the two would only take turns.
  BufferedOutput out([&file](const BackgroundWriter::Pieces& pieces) { return file.Write(pieces); },
                     !whole && FreeProcessors() >= 2);
  std::unique_ptr<LineRewriter> rewriter = RewriterFor(started.insertion, options.alias_from_file);
  const Insertion& insertion = started.insertion;
  SuffixCheck check(insertion.text, insertion.layout == Layout::kBytes ? 1 : 2,
                    insertion.layout == Layout::kUtf16Be);
  check.Feed(std::string_view(block, first));
  rewriter->Feed(std::string_view(block, first), out);
  if (!out.status().ok()) return out.status();
  // What each slot waits for before it is read into again.
  std::array<uint64_t, kSlots> written{};
  if (!whole) written.fill(out.Release());
  for (size_t slot = 0; !whole; slot = (slot + 1) % kSlots) {
    out.WaitWritten(written[slot]);
    char* const chunk = block + slot * kSlotSize;
    const StatusOr<size_t> got = in.Read(chunk, kSlotSize);
    if (!got.ok()) return got.status();
    status = guard.Observe(std::string_view(chunk, *got), *got == 0, in.name());
    if (!status.ok()) return status;
    if (*got == 0) break;
    check.Feed(std::string_view(chunk, *got));
    rewriter->Feed(std::string_view(chunk, *got), out);
    if (!out.status().ok()) return out.status();
    written[slot] = out.Release();
  }
  rewriter->Finish(out);
  status = out.Flush();
  if (!status.ok()) return status;
  const bool repeated = check.every_alias_ends_with_text();
  // The new file goes with `file`.
  if (repeated && options.repeat_refusal) {
    return Status::Refusal(in.name(), options.repeat_refusal());
  }
  // Closed first, so that the input may be the very file the output replaces.
  in.Close();
  status = file.Commit();
  if (!status.ok()) return status;
  return Rewritten{{rewriter->aliasless(), rewriter->first_aliasless()}, repeated};
}

}  // namespace precomma
