#include "input_charset.h"

#include <algorithm>
#include <bit>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && \
    !defined(PRECOMMA_PORTABLE_SCAN)
#define PRECOMMA_UTF8_VECTORS 1
#include <tmmintrin.h>
#endif

namespace precomma {

namespace {

#ifdef PRECOMMA_UTF8_VECTORS
// Validates UTF-8 16 bytes at a time, after Keiser and Lemire, "Validating UTF-8 in less
// than one instruction per byte" (2021): three table lookups on the nibbles of each byte and
// of the one before it give the errors that pair can hold, and two shifted compares check
// the third and fourth bytes of longer characters.
constexpr char kTooShort = 1 << 0;
constexpr char kTooLong = 1 << 1;
constexpr char kOverlong3 = 1 << 2;
constexpr char kTooLarge = 1 << 3;
constexpr char kSurrogate = 1 << 4;
constexpr char kOverlong2 = 1 << 5;
constexpr char kTooLarge1000 = 1 << 6;
constexpr char kOverlong4 = 1 << 6;
constexpr char kTwoConts = static_cast<char>(1 << 7);
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("ssse3"))) __m128i HighNibbles(__m128i bytes) {
  return _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
}

/// The error bits of each byte of `input`, `previous` being the block before it.
__attribute__((target("ssse3"))) __m128i Errors(__m128i input, __m128i previous) {
  const __m128i byte_1_high_table = _mm_setr_epi8(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
      kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  const char large = kCarry | kTooLarge | kTooLarge1000;
  const __m128i byte_1_low_table =
      _mm_setr_epi8(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry,
                    kCarry, kCarry | kTooLarge, large, large, large, large, large, large, large,
                    large, large | kSurrogate, large, large);
  const char continuation_1000 =
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
  const char continuation_1001 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
  const char continuation_101 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
  const __m128i byte_2_high_table =
      _mm_setr_epi8(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                    kTooShort, continuation_1000, continuation_1001, continuation_101,
                    continuation_101, kTooShort, kTooShort, kTooShort, kTooShort);
  const __m128i previous_1 = _mm_alignr_epi8(input, previous, 15);
  const __m128i special = _mm_and_si128(
      _mm_and_si128(
          _mm_shuffle_epi8(byte_1_high_table, HighNibbles(previous_1)),
          _mm_shuffle_epi8(byte_1_low_table, _mm_and_si128(previous_1, _mm_set1_epi8(0x0F)))),
      _mm_shuffle_epi8(byte_2_high_table, HighNibbles(input)));
  // Only the third byte after a lead of 111_____, or the fourth after 1111____, must be a
  // continuation beyond what the pairs show.
  const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(input, previous, 14), _mm_set1_epi8(0x60));
  const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(input, previous, 13), _mm_set1_epi8(0x70));
  const __m128i must_continue =
      _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(must_continue, special);
}

/// The sum of the 16 bytes of `counts`.
__attribute__((target("ssse3"))) size_t SumOfBytes(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

/// Whether `size` bytes at `data`, a multiple of 16 that starts a character, are valid UTF-8
/// but perhaps for a character cut short at the end; adds their line ends to `*lines` and
/// their characters of several bytes to `*multibyte`.
__attribute__((target("ssse3"))) bool Utf8Blocks(const char* data, size_t size, size_t* lines,
                                                 size_t* multibyte) {
  // Bytes at the end of a block that leave a character unfinished.
  const __m128i unfinished_after =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                    static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  __m128i previous = _mm_setzero_si128();
  __m128i unfinished = _mm_setzero_si128();
  __m128i errors = _mm_setzero_si128();
  // Counts byte by byte, each lane of which holds up to 255: added up every 255 blocks.
  __m128i line_ends = _mm_setzero_si128();
  __m128i leads = _mm_setzero_si128();
  size_t ends = 0;
  size_t characters = 0;
  int counted = 0;
  for (size_t at = 0; at < size; at += 16) {
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    line_ends = _mm_sub_epi8(line_ends, _mm_cmpeq_epi8(input, _mm_set1_epi8('\n')));
    if (_mm_movemask_epi8(input) == 0) {
      errors = _mm_or_si128(errors, unfinished);
      unfinished = _mm_setzero_si128();
    } else {
      // Lead bytes, 0xC0 and above: as signed bytes, from -64 to -1.
      const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(input, _mm_set1_epi8(-65)),
                                         _mm_cmpgt_epi8(_mm_setzero_si128(), input));
      leads = _mm_sub_epi8(leads, lead);
      errors = _mm_or_si128(errors, Errors(input, previous));
      unfinished = _mm_subs_epu8(input, unfinished_after);
    }
    previous = input;
    if (++counted == 255) {
      ends += SumOfBytes(line_ends);
      characters += SumOfBytes(leads);
      line_ends = leads = _mm_setzero_si128();
      counted = 0;
    }
  }
  *lines += ends + SumOfBytes(line_ends);
  *multibyte += characters + SumOfBytes(leads);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) == 0xFFFF;
}

bool HasVectors() { return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"); }
#endif

#ifdef PRECOMMA_UTF8_VECTORS
/// Whether `byte` continues a UTF-8 character rather than starting one.
bool Continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
#endif

}  // namespace

InputCharset::InputCharset(bool vectors) {
#ifdef PRECOMMA_UTF8_VECTORS
  vectors_ = vectors && HasVectors();
#else
  (void)vectors;
#endif
}

void InputCharset::Feed(std::string_view chunk) {
  if (head_.size() < 4) head_.append(chunk.substr(0, 4 - head_.size()));
  // Past the first invalid byte there is nothing more to learn.
  size_t at = 0;
  while (needed_ > 0 && at < chunk.size() && invalid_line_ == 0) {
    at = CheckBytes(chunk, at, at + 1);
  }
  if (invalid_line_ != 0) return;
  if (vectors_) at = CheckBlocks(chunk, at);
  CheckBytes(chunk, at, chunk.size());
}

size_t InputCharset::CheckBlocks(std::string_view chunk, size_t at) {
#ifdef PRECOMMA_UTF8_VECTORS
  const size_t end = at + (chunk.size() - at) / 16 * 16;
  size_t lines = 0;
  size_t multibyte = 0;
  // Where the blocks are not valid, the bytes are checked one at a time to find the line.
  if (end == at || !Utf8Blocks(chunk.data() + at, end - at, &lines, &multibyte)) return at;
  multibyte_count_ += multibyte;
  if (multibyte != 0 && multibyte_line_ == 0) {
    const char* first = std::find_if(chunk.data() + at, chunk.data() + end,
                                     [](char byte) { return (byte & 0x80) != 0; });
    multibyte_line_ = lines_ + static_cast<size_t>(std::count(chunk.data() + at, first, '\n')) + 1;
  }
  lines_ += lines;
  // A character cut short at the end is finished one byte at a time, with the next chunk.
  size_t start = end;
  while (start > at && end - start < 3 && Continues(chunk[start - 1])) --start;
  if (start > at && static_cast<unsigned char>(chunk[start - 1]) >= 0xC0) {
    --multibyte_count_;  // counted again then
    return start - 1;
  }
  return end;
#else
  (void)chunk;
  return at;
#endif
}

size_t InputCharset::CheckBytes(std::string_view chunk, size_t at, size_t end) {
  for (; at < end; ++at) {
    const auto byte = static_cast<unsigned char>(chunk[at]);
    if (needed_ > 0) {
      if (byte < low_ || byte > high_) {
        Invalid();
        return end;
      }
      --needed_;
      low_ = 0x80;
      high_ = 0xBF;
      continue;
    }
    if (byte < 0x80) {
      if (byte == '\n') ++lines_;
      continue;
    }
    if (multibyte_line_ == 0) multibyte_line_ = lines_ + 1;
    ++multibyte_count_;
    // The well-formed sequences: no overlong forms, surrogates, or code points past U+10FFFF.
    if (byte >= 0xC2 && byte <= 0xDF) {
      needed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      needed_ = 2;
      if (byte == 0xE0) low_ = 0xA0;
      if (byte == 0xED) high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      needed_ = 3;
      if (byte == 0xF0) low_ = 0x90;
      if (byte == 0xF4) high_ = 0x8F;
    } else {
      Invalid();
      return end;
    }
  }
  return at;
}

void InputCharset::Invalid() { invalid_line_ = lines_ + 1; }

void InputCharset::Finish() {
  if (needed_ > 0 && invalid_line_ == 0) Invalid();
}

InputCharset::Mark InputCharset::mark() const {
  const std::string_view head = head_;
  if (head.starts_with("\xEF\xBB\xBF")) return Mark::kUtf8;
  if (head.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return Mark::kUtf32Le;
  if (head.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return Mark::kUtf32Be;
  if (head.starts_with("\xFF\xFE")) return Mark::kUtf16Le;
  if (head.starts_with("\xFE\xFF")) return Mark::kUtf16Be;
  return Mark::kNone;
}

}  // namespace precomma
