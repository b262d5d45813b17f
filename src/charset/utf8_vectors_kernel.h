// The vector check of UTF-8, written once for every width of vector; each file that includes
// this does so within PRECOMMA_TARGET_BEGIN for the instructions of its `V`, having included
// the headers below first (vector_target.h).
#ifndef PRECOMMA_UTF8_VECTORS_KERNEL_H_
#define PRECOMMA_UTF8_VECTORS_KERNEL_H_

#include <cstddef>

#include "charset/utf8_vectors.h"

namespace precomma {
namespace utf8_kernel {

// Validates UTF-8 a vector at a time, after Keiser and Lemire, "Validating UTF-8 in less than
// one instruction per byte" (2021): three table lookups on the nibbles of each byte and of the
// one before it give the errors that pair can hold, and two shifted compares check the third
// and fourth bytes of longer characters.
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

/// The error bits of each byte of `input`, `previous` being the vector before it.
template <class V>
typename V::Bytes Errors(typename V::Bytes input, typename V::Bytes previous) {
  const auto byte_1_high_table = V::Table(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
      kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  const char large = kCarry | kTooLarge | kTooLarge1000;
  const auto byte_1_low_table =
      V::Table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
               kCarry | kTooLarge, large, large, large, large, large, large, large, large,
               large | kSurrogate, large, large);
  const char continuation_1000 =
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
  const char continuation_1001 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
  const char continuation_101 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
  const auto byte_2_high_table =
      V::Table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
               kTooShort, continuation_1000, continuation_1001, continuation_101, continuation_101,
               kTooShort, kTooShort, kTooShort, kTooShort);
  const auto previous_1 = V::template Before<1>(input, previous);
  const auto special = V::And(V::And(V::Lookup(byte_1_high_table, V::HighNibbles(previous_1)),
                                     V::Lookup(byte_1_low_table, V::And(previous_1, V::Set(0x0F)))),
                              V::Lookup(byte_2_high_table, V::HighNibbles(input)));
  // Only the third byte after a lead of 111_____, or the fourth after 1111____, must be a
  // continuation beyond what the pairs show.
  const auto third = V::SaturatingSub(V::template Before<2>(input, previous), V::Set(0x60));
  const auto fourth = V::SaturatingSub(V::template Before<3>(input, previous), V::Set(0x70));
  const auto must_continue = V::And(V::Or(third, fourth), V::Set(static_cast<char>(0x80)));
  return V::Xor(must_continue, special);
}

/// As Utf8VectorCheck. The bytes are taken a block of several vectors at a time, so that a
/// block of plain ASCII, which skips the full check, is a long run of such bytes: the branch
/// then stays predictable on text that mixes ASCII with other characters.
template <class V>
bool Utf8Blocks(const char* data, size_t size, size_t* lines, size_t* multibyte) {
  using Bytes = typename V::Bytes;
  constexpr size_t kVectors = kUtf8VectorBlock / V::kSize;
  // Bytes at the end of a vector that leave a character unfinished: any lead in the last
  // three places that needs more than it has left.
  char limits[V::kSize];
  for (char& limit : limits) limit = static_cast<char>(0xFF);
  limits[V::kSize - 3] = static_cast<char>(0xF0 - 1);
  limits[V::kSize - 2] = static_cast<char>(0xE0 - 1);
  limits[V::kSize - 1] = static_cast<char>(0xC0 - 1);
  const Bytes unfinished_after = V::Load(limits);
  Bytes previous = V::Set(0);
  Bytes unfinished = V::Set(0);
  Bytes errors = V::Set(0);
  // Counts byte by byte, each lane of which holds up to 255: added up before they can pass it.
  Bytes line_ends = V::Set(0);
  Bytes leads = V::Set(0);
  size_t ends = 0;
  size_t characters = 0;
  size_t counted = 0;
  for (size_t at = 0; at < size; at += kUtf8VectorBlock) {
    Bytes input[kVectors];
    Bytes any = V::Set(0);
    for (size_t i = 0; i < kVectors; ++i) {
      input[i] = V::Load(data + at + i * V::kSize);
      any = V::Or(any, input[i]);
      line_ends = V::Sub(line_ends, V::Equal(input[i], V::Set('\n')));
    }
    if (!V::AnyHighBit(any)) {
      errors = V::Or(errors, unfinished);
      unfinished = V::Set(0);
    } else {
      for (size_t i = 0; i < kVectors; ++i) {
        // Lead bytes, 0xC0 and above: as signed bytes, from -64 to -1.
        leads = V::Sub(leads,
                       V::And(V::Greater(input[i], V::Set(-65)), V::Greater(V::Set(0), input[i])));
        errors = V::Or(errors, Errors<V>(input[i], i == 0 ? previous : input[i - 1]));
      }
      unfinished = V::SaturatingSub(input[kVectors - 1], unfinished_after);
    }
    previous = input[kVectors - 1];
    if (++counted == 255 / kVectors) {
      ends += V::SumOfBytes(line_ends);
      characters += V::SumOfBytes(leads);
      line_ends = leads = V::Set(0);
      counted = 0;
    }
  }
  *lines += ends + V::SumOfBytes(line_ends);
  *multibyte += characters + V::SumOfBytes(leads);
  return !V::AnyNonZero(errors);
}

}  // namespace utf8_kernel
}  // namespace precomma

#endif  // PRECOMMA_UTF8_VECTORS_KERNEL_H_
