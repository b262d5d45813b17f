#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "charset/charset.h"
#include "common/unique_handle.h"
#include "system/platform.h"

namespace precomma {

namespace {

// iconv_open's own mark of failure.
// NOLINTNEXTLINE(performance-no-int-to-ptr)
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

/// Converters that their users are done with, kept open for the next user of the same pair:
/// glibc unloads a converter's module a few closings after its last converter closes, and
/// the choice opens the converters of seven sets in turn, and again, where loading a module
/// costs more than all the converting that it does.
class IdleConverters {
 public:
  static IdleConverters& Get() {
    static IdleConverters idle;
    return idle;
  }
  IdleConverters(const IdleConverters&) = delete;
  IdleConverters& operator=(const IdleConverters&) = delete;
  ~IdleConverters() {
    for (const Idle& idle : idle_) (void)iconv_close(idle.converter);
  }

  /// An idle converter from `from` to `to`, in its first state; kNoConverter where none is.
  iconv_t Take(const std::string& to, const std::string& from) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(idle_.begin(), idle_.end(), [&](const Idle& idle) {
      return idle.to == to && idle.from == from;
    });
    if (found == idle_.end()) return kNoConverter;
    const iconv_t converter = found->converter;
    idle_.erase(found);
    return converter;
  }
  /// Keeps `converter` for the next user, or closes it where enough are kept.
  void Give(const std::string& to, const std::string& from, iconv_t converter) {
    (void)iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() == kKept) {
      // Nothing was written through it that closing could lose.
      (void)iconv_close(converter);
      return;
    }
    idle_.push_back({to, from, converter});
  }

 private:
  IdleConverters() = default;

  /// More than the pairs that a run uses.
  static constexpr size_t kKept = 32;
  struct Idle {
    std::string to, from;
    iconv_t converter;
  };
  std::mutex mutex_;
  std::vector<Idle> idle_;
};

/// An iconv converter, opened or taken idle, and given back with it.
class IconvConverter {
 public:
  IconvConverter(std::string to, std::string from)
      : to_(std::move(to)),
        from_(std::move(from)),
        converter_(IdleConverters::Get().Take(to_, from_)) {
    if (converter_ == kNoConverter) converter_ = iconv_open(to_.c_str(), from_.c_str());
  }
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;
  ~IconvConverter() {
    if (ok()) IdleConverters::Get().Give(to_, from_, converter_);
  }

  bool ok() const { return converter_ != kNoConverter; }
  iconv_t get() const { return converter_; }

  /// Appends `text` converted to `*out`; false if it holds a character that cannot be, or
  /// that iconv could convert only inexactly (as '?', or by transliteration).
  bool Convert(std::string_view text, std::string* out) {
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    bool input_done = false;
    for (;;) {
      char buffer[4096];
      char* next = buffer;
      size_t room = sizeof buffer;
      // Once the input is used up, a null input ends a stateful encoding in its first state.
      const size_t result = input_done ? iconv(converter_, nullptr, nullptr, &next, &room)
                                       : iconv(converter_, &in, &in_left, &next, &room);
      out->append(buffer, static_cast<size_t>(next - buffer));
      if (result != static_cast<size_t>(-1)) {
        if (result != 0) return false;
        if (input_done) return true;
        input_done = true;
      } else if (errno != E2BIG) {
        return false;
      }
    }
  }

 private:
  std::string to_;
  std::string from_;
  iconv_t converter_;
};

/// Why iconv_open failed for `charset`: 0 for a set that the system does not know, or the
/// error of a lack of descriptors or memory. glibc says EINVAL, as for an unknown set, also
/// where the converter's module could not be loaded; the sets that an alias names are known
/// to every glibc, so there it is told by whether a descriptor can be had.
int OpenError(const CharsetNames& charset) {
  const int error = errno;
  if (error != EINVAL) return error;
  if (charset.code_page == 0) return 0;
  const UniqueDescriptor spare(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
  if (!spare.valid()) return errno == EBADF ? ENOMEM : errno;
  return ENOMEM;
}

/// What glibc's converter makes of each character of a set whose characters are one or two
/// bytes, asked once a character and remembered: the converter costs tens of instructions a
/// byte, and a look-up a few. Where it cannot tell, as for a set with longer characters, the
/// converter goes on from there.
class CharacterMemo {
 public:
  enum class Outcome { kDecodes, kInvalid, kCutShort, kUnsure };
  struct Checked {
    Outcome outcome;
    /// Where the whole characters that decode end.
    size_t at;
  };

  explicit CharacterMemo(iconv_t converter) : converter_(converter) {}
  /// How far `bytes` decode, character by character, from the start of one.
  Checked Check(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    size_t at = 0;
    for (;;) {
      at = SkipAscii(data, size, at);
      if (at == size) return {Outcome::kDecodes, at};
      const unsigned char lead = data[at];
      Kind& single = singles_[lead - 0x80];
      if (single == Kind::kUnasked) single = Ask(data + at, 1, Kind::kLead);
      if (single == Kind::kDecodes) {
        ++at;
        continue;
      }
      if (single != Kind::kLead)
        return {single == Kind::kInvalid ? Outcome::kInvalid : Outcome::kUnsure, at};
      if (at + 1 == size) return {Outcome::kCutShort, at};
      Kind& pair = pairs_[static_cast<size_t>(lead - 0x80) << 8 | data[at + 1]];
      if (pair == Kind::kUnasked) pair = Ask(data + at, 2, Kind::kUnsure);
      if (pair != Kind::kDecodes)
        return {pair == Kind::kInvalid ? Outcome::kInvalid : Outcome::kUnsure, at};
      at += 2;
    }
  }

 private:
  enum class Kind : unsigned char { kUnasked, kDecodes, kLead, kInvalid, kUnsure };

  /// The first byte from `at` on that is not ASCII, or `size`.
  static size_t SkipAscii(const unsigned char* data, size_t size, size_t at) {
    for (; at + 8 <= size; at += 8) {
      uint64_t word;
      std::memcpy(&word, data + at, sizeof word);
      const uint64_t high = word & 0x8080808080808080U;
      if (high == 0) continue;
      // The first byte in memory is the word's lowest on a little-endian machine.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                 : std::countl_zero(high);
      return at + static_cast<size_t>(bit) / 8;
    }
    while (at < size && data[at] < 0x80) ++at;
    return at;
  }

  /// What the converter makes of `bytes` alone: `short_kind` where they are the start of a
  /// longer character.
  Kind Ask(const unsigned char* bytes, size_t size, Kind short_kind) {
    (void)iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    std::array<wchar_t, 2> out{};
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t in_left = size;
    char* next = reinterpret_cast<char*>(out.data());
    size_t room = sizeof out;
    const size_t result = iconv(converter_, &in, &in_left, &next, &room);
    const int failure = errno;
    const size_t decoded = (sizeof out - room) / sizeof(wchar_t);
    if (result == static_cast<size_t>(-1)) {
      if (failure == EILSEQ) return Kind::kInvalid;
      return failure == EINVAL && decoded == 0 ? short_kind : Kind::kUnsure;
    }
    // One character of these bytes, and no state kept back for the next.
    if (in_left != 0 || decoded != 1) return Kind::kUnsure;
    return IsForeign(static_cast<char32_t>(out[0])) ? Kind::kInvalid : Kind::kDecodes;
  }

  iconv_t converter_;
  std::array<Kind, 128> singles_{};
  /// By lead byte and second byte.
  std::array<Kind, size_t{128} << 8> pairs_{};
};

/// The first character of `begin` to `end` that counts as not decoding, or `end`.
const wchar_t* FindForeign(const wchar_t* begin, const wchar_t* end) {
  // Asked of every character at once first, which the compiler turns into vector code.
  bool any = false;
  for (const wchar_t* at = begin; at != end; ++at) any |= IsForeign(static_cast<char32_t>(*at));
  if (!any) return end;
  return std::find_if(begin, end, [](wchar_t c) { return IsForeign(static_cast<char32_t>(c)); });
}

/// Whether every ASCII byte decodes to its own character through `converter` and leaves no
/// state behind, as the memo takes for granted.
bool DecodesAsciiAsItself(iconv_t converter) {
  std::array<char, 128> ascii{};
  std::array<wchar_t, 128> decoded{};
  for (size_t byte = 0; byte < ascii.size(); ++byte) ascii[byte] = static_cast<char>(byte);
  char* in = ascii.data();
  size_t in_left = ascii.size();
  char* out = reinterpret_cast<char*>(decoded.data());
  size_t room = sizeof decoded;
  const bool whole = iconv(converter, &in, &in_left, &out, &room) == 0 && room == 0;
  (void)iconv(converter, nullptr, nullptr, nullptr, nullptr);
  for (size_t byte = 0; whole && byte < ascii.size(); ++byte) {
    if (decoded[byte] != static_cast<wchar_t>(byte)) return false;
  }
  return whole;
}

/// The line of `bytes[at]`, the first of `lines_before`.
size_t LineAt(std::string_view bytes, size_t at, size_t lines_before) {
  return lines_before + CountLineEnds(bytes.substr(0, at)) + 1;
}

}  // namespace

// The decoder checks, and keeps nothing: it decodes into the C library's wide characters,
// UCS-4 in the machine's byte order, as that takes glibc half the work of UTF-8.
struct StreamDecoder::Converter {
  explicit Converter(const CharsetNames& charset)
      : decoder("WCHAR_T", charset.iconv), memo(decoder.get()) {
    memo_serves = decoder.ok() && DecodesAsciiAsItself(decoder.get());
  }
  /// Decodes `bytes` through iconv, numbering lines from `lines_before` on.
  size_t Decode(std::string_view bytes, bool at_end, size_t lines_before, size_t* invalid_line);

  IconvConverter decoder;
  CharacterMemo memo;
  /// Whether the memo serves this set: until it meets a character it cannot tell.
  bool memo_serves = false;
};

StreamDecoder::StreamDecoder(const CharsetNames& charset, size_t lines_before)
    : converter_(new Converter(charset)), lines_(lines_before) {
  if (converter_->decoder.ok()) return;
  // A set that the system does not know decodes nothing; short memory or descriptors are said.
  if (const int failure = OpenError(charset); failure != 0) {
    error_ = std::error_code(failure, std::generic_category());
  } else {
    invalid_line_ = lines_before + 1;
  }
}

StreamDecoder::~StreamDecoder() = default;

size_t StreamDecoder::Decode(std::string_view bytes, bool at_end) {
  size_t from = 0;
  if (converter_->memo_serves) {
    const CharacterMemo::Checked checked = converter_->memo.Check(bytes);
    switch (checked.outcome) {
      case CharacterMemo::Outcome::kDecodes:
        return bytes.size();
      case CharacterMemo::Outcome::kCutShort:
        if (!at_end) return checked.at;
        [[fallthrough]];
      case CharacterMemo::Outcome::kInvalid:
        invalid_line_ = LineAt(bytes, checked.at, lines_);
        return checked.at;
      case CharacterMemo::Outcome::kUnsure:
        // The converter goes on from here in its first state, which the memo's questions
        // may have left otherwise.
        converter_->memo_serves = false;
        from = checked.at;
        (void)iconv(converter_->decoder.get(), nullptr, nullptr, nullptr, nullptr);
        break;
    }
  }
  const size_t lines_before = lines_ + CountLineEnds(bytes.substr(0, from));
  return from + converter_->Decode(bytes.substr(from), at_end, lines_before, &invalid_line_);
}

size_t StreamDecoder::Converter::Decode(std::string_view bytes, bool at_end, size_t lines_before,
                                        size_t* invalid_line) {
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    const auto decoded_before = static_cast<size_t>(in - bytes.data());
    wchar_t buffer[1 << 12];
    char* out = reinterpret_cast<char*>(buffer);
    size_t room = sizeof buffer;
    const size_t result = iconv(decoder.get(), &in, &in_left, &out, &room);
    const int failure = errno;
    const wchar_t* begin = buffer;
    const wchar_t* end = begin + (sizeof buffer - room) / sizeof(wchar_t);
    // A line end is no part of another character in these sets: the bytes count the lines.
    if (const wchar_t* foreign = FindForeign(begin, end); foreign != end) {
      *invalid_line = LineAt(bytes, decoded_before, lines_before) +
                      static_cast<size_t>(std::count(begin, foreign, L'\n'));
      return 0;
    }
    if (result != static_cast<size_t>(-1)) break;
    if (failure == E2BIG) continue;
    // EINVAL: a character cut short, which the next chunk may finish.
    if (failure == EINVAL && !at_end) break;
    const auto at = static_cast<size_t>(in - bytes.data());
    *invalid_line = LineAt(bytes, at, lines_before);
    return at;
  }
  return static_cast<size_t>(in - bytes.data());
}

Converted SystemRecode(std::string_view text, const CharsetNames& from, const CharsetNames& to) {
  // Through UTF-8, so that a text invalid in `from` is told apart from one `to` cannot hold.
  auto unopened = [](const CharsetNames& charset, Conversion unknown) {
    const int error = OpenError(charset);
    if (error == 0) return Converted{unknown, "", {}};
    return Converted{Conversion::kNoResources, "", std::error_code(error, std::generic_category())};
  };
  IconvConverter decoder("UTF-8", from.iconv);
  if (!decoder.ok()) return unopened(from, Conversion::kUnknownFrom);
  Converted converted;
  if (!decoder.Convert(text, &converted.text)) return {Conversion::kInvalidText, "", {}};
  // The readings of the choice are all in UTF-8: that half is no work.
  if (to.iconv == "UTF-8") return converted;
  IconvConverter encoder(to.iconv, "UTF-8");
  if (!encoder.ok()) return unopened(to, Conversion::kUnknownTo);
  const std::string utf8 = std::move(converted.text);
  converted.text.clear();
  if (!encoder.Convert(utf8, &converted.text)) converted.outcome = Conversion::kUnwritable;
  return converted;
}

}  // namespace precomma
