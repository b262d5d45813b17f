/*
 * Checks that the rewriters give the same output, and the same counts of entries without an alias,
 * however the input is cut into chunks. Each case feeds a fresh rewriter piece by piece into a
 * StringSink, whose collected text is compared with the expected bytes. The byte cases run once
 * for each scan that CommaScans() lists, so a failure names the scan at fault, while the insertion
 * cases for UTF-16 run in both byte orders. One test lowers the limit that CommaScans() obeys and
 * has to raise it again, as the limit outlasts the call that sets it.
 */
#include "rewrite/rewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rewrite/string_sink.h"
#include "testing/test_helpers.h"

namespace precomma {
namespace {

using precomma_test::Utf16;

using namespace std::string_literals;

/// Feeds `input` in pieces of `chunk_size` bytes and returns what the rewriter, finding commas
/// with `scan`, wrote.
std::string Rewrite(const std::string& text, const std::string& input, size_t chunk_size,
                    CommaScan scan) {
  // A new rewriter for each call: whether the first comma is still ahead carries over from Feed to
  // Feed, so a reused one could start in the middle of a line.
  ByteRewriter rewriter(text, scan);
  StringSink sink;
  for (std::string_view piece : precomma_test::Pieces(input, chunk_size))
    rewriter.Feed(piece, sink);
  // ByteRewriter does not override Finish, so the output is complete after the last Feed.
  return sink.Text();
}

struct Case {
  std::string input;
  std::string text;
  std::string expected;
};

// Defined before kCases, which copies both strings while the file's constants are initialized in
// order. At 300000 bytes the field is also far beyond AliasRewriter's kLongestName of 4096.
const std::string kLongField(300000, 'x');
// Far longer than StringSink's buffer of 150 bytes, so an insertion cannot fit in it.
const std::string kLongText(70000, 'T');

// Inputs with a zero byte need the s suffix: without it "a\0z,b\n" would become a string of just
// "a". A lone '\r' ends no line, so "a\rXY,b\rc,d\n" gets the text once.
const Case kCases[] = {
    {"a,b,c\n", "XY", "aXY,b,c\n"},
    {",b,c\n", "XY", "XY,b,c\n"},
    {"k1,,v,,w,\n", "_", "k1_,,v,,w,\n"},
    {"a,b\n", "1,2", "a1,2,b\n"},
    {"a,b\n", "ABCDEFGHI", "aABCDEFGHI,b\n"},
    {"c,d", "XY", "cXY,d"},
    {"a,b\nc,d\n", "", "a,b\nc,d\n"},
    {"a,b,c\nde,f\nghi,jk,l\n", "XY", "aXY,b,c\ndeXY,f\nghiXY,jk,l\n"},
    {"", "XY", ""},
    {"abc\n\n,\nd,e", "XY", "abc\n\nXY,\ndXY,e"},
    {"abc", "XY", "abc"},
    {"a\0z,b\n"s, "XY", "a\0zXY,b\n"s},
    {"a,b\0z\n"s, "XY", "aXY,b\0z\n"s},
    {"a,b\r\nc,d\r\n", "XY", "aXY,b\r\ncXY,d\r\n"},
    {"a\r,b\rc,d\n", "XY", "a\rXY,b\rc,d\n"},
    {"\x1a\xff,\x80\n\x1a,", "\xe9", "\x1a\xff\xe9,\x80\n\x1a\xe9,"},
    {kLongField + ",y\n" + kLongField + "\nz,", "XY",
     kLongField + "XY,y\n" + kLongField + "\nzXY,"},
    {"a,b\n,\n", kLongText, "a" + kLongText + ",b\n" + kLongText + ",\n"},
};

// Every scan that the processor runs, each by its name, the byte loop last.

TEST(ByteRewriterTest, InsertsTextBeforeFirstCommaOfEveryLine) {
  for (const CommaScanKernel& kernel : CommaScans()) {
    for (const Case& c : kCases) {
      // The whole input is one chunk; the lower bound of 1 keeps the chunk size from being 0 for
      // the empty input.
      EXPECT_EQ(c.expected,
                Rewrite(c.text, c.input, std::max<size_t>(c.input.size(), 1), kernel.function))
          << kernel.name << ", input: " << c.input.substr(0, 40);
    }
  }
}

TEST(ByteRewriterTest, ChunkBoundariesDoNotChangeOutput) {
  for (const CommaScanKernel& kernel : CommaScans()) {
    for (const Case& c : kCases) {
      // The cap of 70 bounds the work on the long inputs and still tries pieces of more than 64
      // bytes. Shorter inputs are tried at every size up to their own. For the empty input the
      // loop does not run at all.
      size_t largest = std::min<size_t>(c.input.size(), 70);
      for (size_t chunk_size = 1; chunk_size <= largest; ++chunk_size) {
        EXPECT_EQ(c.expected, Rewrite(c.text, c.input, chunk_size, kernel.function))
            << kernel.name << ", chunk size " << chunk_size << ", input: " << c.input.substr(0, 40);
      }
    }
  }
}

TEST(ByteRewriterTest, EmptyChunksChangeNothing) {
  for (const CommaScanKernel& kernel : CommaScans()) {
    ByteRewriter rewriter("XY", kernel.function);
    StringSink sink;
    // The empty chunk after "a" must not lose that a comma is still ahead, and the one after
    // ",b\n" must not lose that a new line has begun.
    for (std::string_view piece : {"", "a", "", ",b\n", "", "c", ","}) rewriter.Feed(piece, sink);
    EXPECT_EQ("aXY,b\ncXY,", sink.Text()) << kernel.name;
  }
}

/// The names of the scans that may run under the limit `widest`.
std::vector<std::string> ScansWithin(Vectors widest) {
  LimitVectors(widest);
  std::vector<std::string> names;
  for (const CommaScanKernel& kernel : CommaScans()) names.emplace_back(kernel.name);
  // Sets kAvx512 whatever the limit was before, so that the tests that follow are not held to
  // `widest`.
  LimitVectors(Vectors::kAvx512);
  return names;
}

TEST(ByteRewriterTest, ALimitLeavesOnlyTheScansWithinIt) {
  EXPECT_EQ(std::vector<std::string>{"bytes"}, ScansWithin(Vectors::kNone));
#if defined(PRECOMMA_COMMA_SCAN_SSE2)
  // SSE2 is in every 64-bit x86 processor, and in every 32-bit one that Windows has needed
  // since Windows 8: the byte loop is never the one chosen there.
  EXPECT_EQ((std::vector<std::string>{"sse2", "bytes"}), ScansWithin(Vectors::kSse2));
  // SSSE3 brings no comma scan of its own, so the list is the same as for SSE2.
  EXPECT_EQ((std::vector<std::string>{"sse2", "bytes"}), ScansWithin(Vectors::kSsse3));
#if defined(PRECOMMA_COMMA_SCAN_AVX2)
  // AVX2 may be missing from the processor that runs the test, so the expected name is settled at
  // run time.
  const bool avx2 = MayUse(Vectors::kAvx2);
#else
  const bool avx2 = false;
#endif
  // Only the head of the list is compared. Even under the limit kAvx512 it is "avx2" at most, so a
  // wider scan placed first would need a change here.
  EXPECT_EQ(avx2 ? "avx2" : "sse2", ScansWithin(Vectors::kAvx512).front());
#endif
}

TEST(Utf16RewriterTest, InsertsBeforeTheFirstCommaInEveryPiecing) {
  struct Utf16Case {
    std::u16string input;
    std::u16string text;
    std::u16string expected;
  };
  // 紬 U+7D2C and 本 U+672C hold the byte of a comma, 上 U+4E0A the byte of a line end.
  const Utf16Case cases[] = {
      {u"\uFEFFa.wav=\u7D2C,1\r\n", u"_A", u"\uFEFFa.wav=\u7D2C_A,1\r\n"},
      {u"\u672C,\u4E0A\n\u4E0A,x,y\n,", u"\u5F37",
       u"\u672C\u5F37,\u4E0A\n\u4E0A\u5F37,x,y\n\u5F37,"},
      {u"no comma\n\nk,v", u"XY", u"no comma\n\nkXY,v"},
      {u"a,b\n", u"", u"a,b\n"},
      {u"", u"XY", u""},
  };
  for (bool big_endian : {false, true}) {
    for (const Utf16Case& c : cases) {
      // Held in a variable because the rewriter keeps only a view of it.
      const std::string text = Utf16(c.text, big_endian);
      // A trailing odd byte passes unchanged.
      for (const std::string& tail : {std::string(), std::string("\x41")}) {
        const std::string input = Utf16(c.input, big_endian) + tail;
        const std::string expected = Utf16(c.expected, big_endian) + tail;
        // Odd sizes cut code units in two; size 1 cuts each of them. The bound of 1 lets the empty
        // input run once.
        for (size_t size = 1; size <= std::max<size_t>(input.size(), 1); ++size) {
          Utf16Rewriter rewriter(text, big_endian);
          StringSink sink;
          for (std::string_view piece : precomma_test::Pieces(input, size)) {
            rewriter.Feed(piece, sink);
          }
          // Writes the odd byte of `tail`, held back while its second byte might still come.
          rewriter.Finish(sink);
          EXPECT_EQ(expected, sink.Text()) << "pieces of " << size << ", big endian " << big_endian;
        }
      }
    }
  }
}

/// Feeds `input` to `rewriter` in pieces of `size` bytes; returns what it wrote.
std::string Fed(LineRewriter& rewriter, const std::string& input, size_t size) {
  StringSink sink;
  for (std::string_view piece : precomma_test::Pieces(input, size)) rewriter.Feed(piece, sink);
  // Has to come before Text(), or bytes still held back would be missing from the result.
  rewriter.Finish(sink);
  return sink.Text();
}

TEST(RewriterTest, EntriesWithoutAnAliasAreCountedInEveryPiecing) {
  struct Counted {
    std::string input;
    uint64_t count;
    uint64_t first_line;
  };
  // Only a '=' right before a line's first comma counts.
  const Counted cases[] = {
      {"a.wav=,1\nb.wav=x,2\n=,3\nc,d=,\n", 2, 1},
      {"x,1\n\nno comma=\ny.wav=,2\nz.wav=,3", 2, 4},
      {"a=b,1\n,=,\n", 0, 0},
      {kLongField + "\n" + kLongField + "=,\n", 1, 2},
  };
  for (const Counted& c : cases) {
    // Sizes 1 and 2 part the '=' of "a.wav=,1" from its comma, so the byte before the comma must
    // be remembered across chunks.
    for (size_t size : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{65}, c.input.size()}) {
      for (const CommaScanKernel& kernel : CommaScans()) {
        ByteRewriter bytes("X", kernel.function);
        Fed(bytes, c.input, size);
        EXPECT_EQ(c.count, bytes.aliasless()) << kernel.name << ", pieces of " << size;
        EXPECT_EQ(c.first_line, bytes.first_aliasless()) << kernel.name << ", pieces of " << size;
      }
      if (c.input.size() > 100) continue;
      // Widens each byte to one code unit, which is right only because the short inputs are ASCII.
      std::u16string units(c.input.begin(), c.input.end());
      const std::string text = Utf16(u"X");
      Utf16Rewriter utf16(text, false);
      Fed(utf16, Utf16(units), size);
      EXPECT_EQ(c.count, utf16.aliasless()) << "UTF-16, pieces of " << size;
      EXPECT_EQ(c.first_line, utf16.first_aliasless()) << "UTF-16, pieces of " << size;
    }
  }
}

// A name longer than kLongestName is not kept, so the entry with kLongField gets the text alone,
// as does "=,2", whose name is empty.
TEST(AliasRewriterTest, NamesAnEntryWithoutAnAliasAfterItsFile) {
  const Case cases[] = {
      {"chen.wav=,0,82,104\r\n", "_C4", "chen.wav=chen_C4,0,82,104\r\n"},
      {"a.wav=a,1\nb.wav=,2\n", "_C4", "a.wav=a_C4,1\nb.wav=b_C4,2\n"},
      // The name without its folder and its extension, the last of them.
      {"voice/chen.wav=,1\n", "X", "voice/chen.wav=chenX,1\n"},
      {"a\\b\\c.d.wav=,1\n", "X", "a\\b\\c.d.wav=c.dX,1\n"},
      {"noext=,1\n=,2\n", "X", "noext=noextX,1\n=X,2\n"},
      // 表 in Shift_JIS ends in the byte of '\\', which is then no folder's.
      {"\x95\x5c.wav=,1\n", "X", "\x95\x5c.wav=\x95\x5cX,1\n"},
      // Lines that are no such entry, as the other rewriters write them.
      {"a=b,c=,\nno comma=\n,\n", "X", "a=bX,c=,\nno comma=\nX,\n"},
      {kLongField + ".wav=,1\n", "X", kLongField + ".wav=X,1\n"},
  };
  for (const Case& c : cases) {
    for (size_t size = 1; size <= std::min<size_t>(c.input.size(), 40); ++size) {
      AliasRewriter rewriter(c.text, 1, false);
      EXPECT_EQ(c.expected, Fed(rewriter, c.input, size)) << c.input.substr(0, 30) << ", " << size;
    }
    // The sizes above stop at 40, so this is where the long entry of 300008 bytes arrives as a
    // single chunk.
    AliasRewriter whole(c.text, 1, false);
    EXPECT_EQ(c.expected, Fed(whole, c.input, c.input.size()));
  }
  for (bool big_endian : {false, true}) {
    // The byte order mark belongs to the first field, but it goes with the folder: the alias
    // starts after the backslash.
    const std::string input = Utf16(u"\uFEFFvoice\\\u5F37.wav=,1\r\na.wav=a,2\n", big_endian);
    const std::string expected =
        Utf16(u"\uFEFFvoice\\\u5F37.wav=\u5F37_C4,1\r\na.wav=a_C4,2\n", big_endian);
    const std::string text = Utf16(u"_C4", big_endian);
    for (size_t size = 1; size <= input.size(); ++size) {
      AliasRewriter rewriter(text, 2, big_endian);
      EXPECT_EQ(expected, Fed(rewriter, input, size)) << "pieces of " << size;
    }
  }
}

}  // namespace
}  // namespace precomma
