#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "charset/charset.h"
#include "common/unique_handle.h"
#include "system/platform.h"

namespace precomma {

namespace {

/// An iconv converter that closes with it.
class IconvConverter {
 public:
  IconvConverter(const std::string& to, const std::string& from)
      : converter_(iconv_open(to.c_str(), from.c_str())) {}
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;
  ~IconvConverter() {
    // Nothing was written through it that closing could lose.
    if (ok()) (void)iconv_close(converter_);
  }

  // iconv_open's own mark of failure.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  bool ok() const { return converter_ != reinterpret_cast<iconv_t>(-1); }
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

}  // namespace

// The decoder checks, and keeps nothing: it decodes into the C library's wide characters,
// UCS-4 in the machine's byte order, as that takes glibc half the work of UTF-8.
struct StreamDecoder::Converter {
  IconvConverter decoder{"WCHAR_T", ""};
};

StreamDecoder::StreamDecoder(const CharsetNames& charset, size_t lines_before)
    : converter_(new Converter{{"WCHAR_T", charset.iconv}}), lines_(lines_before) {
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
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  // Line ends decoded so far, which the decoded text holds as the input does.
  size_t decoded_lines = 0;
  while (in_left > 0) {
    wchar_t buffer[1 << 12];
    char* out = reinterpret_cast<char*>(buffer);
    size_t room = sizeof buffer;
    const size_t result = iconv(converter_->decoder.get(), &in, &in_left, &out, &room);
    const int failure = errno;
    const wchar_t* begin = buffer;
    const wchar_t* end = begin + (sizeof buffer - room) / sizeof(wchar_t);
    if (const wchar_t* foreign =
            std::find_if(begin, end, [](wchar_t c) { return IsForeign(static_cast<char32_t>(c)); });
        foreign != end) {
      invalid_line_ =
          lines_ + decoded_lines + static_cast<size_t>(std::count(begin, foreign, L'\n')) + 1;
      return 0;
    }
    decoded_lines += static_cast<size_t>(std::count(begin, end, L'\n'));
    if (result != static_cast<size_t>(-1)) break;
    if (failure == E2BIG) continue;
    // EINVAL: a character cut short, which the next chunk may finish.
    if (failure == EINVAL && !at_end) break;
    const auto at = static_cast<size_t>(in - bytes.data());
    invalid_line_ =
        lines_ + static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + at, '\n')) + 1;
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
