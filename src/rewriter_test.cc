#include "rewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "string_sink.h"
#include "test_helpers.h"

namespace precomma {
namespace {

using precomma_test::Utf16;

using namespace std::string_literals;

/// Feeds `input` in pieces of `chunk_size` bytes and returns what the rewriter, finding commas
/// with `scan`, wrote.
std::string Rewrite(const std::string& text, const std::string& input, size_t chunk_size,
                    CommaScan scan) {
  ByteRewriter rewriter(text, scan);
  StringSink sink;
  for (std::string_view piece : precomma_test::Pieces(input, chunk_size))
    rewriter.Feed(piece, sink);
  return sink.Text();
}

struct Case {
  std::string input;
  std::string text;
  std::string expected;
};

const std::string kLongField(300000, 'x');
const std::string kLongText(70000, 'T');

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
      EXPECT_EQ(c.expected,
                Rewrite(c.text, c.input, std::max<size_t>(c.input.size(), 1), kernel.function))
          << kernel.name << ", input: " << c.input.substr(0, 40);
    }
  }
}

TEST(ByteRewriterTest, ChunkBoundariesDoNotChangeOutput) {
  for (const CommaScanKernel& kernel : CommaScans()) {
    for (const Case& c : kCases) {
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
    for (std::string_view piece : {"", "a", "", ",b\n", "", "c", ","}) rewriter.Feed(piece, sink);
    EXPECT_EQ("aXY,b\ncXY,", sink.Text()) << kernel.name;
  }
}

/// The names of the scans that may run under the limit `widest`.
std::vector<std::string> ScansWithin(Vectors widest) {
  LimitVectors(widest);
  std::vector<std::string> names;
  for (const CommaScanKernel& kernel : CommaScans()) names.emplace_back(kernel.name);
  LimitVectors(Vectors::kAvx512);
  return names;
}

TEST(ByteRewriterTest, ALimitLeavesOnlyTheScansWithinIt) {
  EXPECT_EQ(std::vector<std::string>{"bytes"}, ScansWithin(Vectors::kNone));
#if defined(PRECOMMA_COMMA_SCAN_SSE2)
  // SSE2 is in every 64-bit x86 processor, and in every 32-bit one that Windows has needed
  // since Windows 8: the byte loop is never the one chosen there.
  EXPECT_EQ((std::vector<std::string>{"sse2", "bytes"}), ScansWithin(Vectors::kSse2));
  EXPECT_EQ((std::vector<std::string>{"sse2", "bytes"}), ScansWithin(Vectors::kSsse3));
#if defined(PRECOMMA_COMMA_SCAN_AVX2)
  const bool avx2 = MayUse(Vectors::kAvx2);
#else
  const bool avx2 = false;
#endif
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
      const std::string text = Utf16(c.text, big_endian);
      // A trailing odd byte passes unchanged.
      for (const std::string& tail : {std::string(), std::string("\x41")}) {
        const std::string input = Utf16(c.input, big_endian) + tail;
        const std::string expected = Utf16(c.expected, big_endian) + tail;
        for (size_t size = 1; size <= std::max<size_t>(input.size(), 1); ++size) {
          Utf16Rewriter rewriter(text, big_endian);
          StringSink sink;
          for (std::string_view piece : precomma_test::Pieces(input, size)) {
            rewriter.Feed(piece, sink);
          }
          rewriter.Finish(sink);
          EXPECT_EQ(expected, sink.Text()) << "pieces of " << size << ", big endian " << big_endian;
        }
      }
    }
  }
}

}  // namespace
}  // namespace precomma
