#include <windows.h>

#include "charset/charset.h"
#include "system/platform.h"

namespace precomma {

namespace {

/// EUC-JP, which Windows serves as code page 20932, but for JIS X 0212: there a character is
/// the lead byte and its second with the high bit clear, which EUC-JP writes as 0x8F and two
/// bytes with the high bit set, as Linux does.
constexpr unsigned kEucJp = 20932;

bool Known(unsigned code_page) { return code_page != 0 && IsValidCodePage(code_page) != FALSE; }

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

/// The bytes of a character of EUC-JP that starts with `lead`.
size_t EucJpLength(unsigned char lead) { return lead == 0x8F ? 3 : lead >= 0x80 ? 2 : 1; }

/// Turns EUC-JP into code page 20932's form, in `*out`; false where `bytes` are not EUC-JP.
bool EucJpToWindows(std::string_view bytes, std::string* out) {
  out->clear();
  for (size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const size_t length = EucJpLength(lead);
    if (bytes.size() - at < length) return false;
    const auto second = length > 1 ? static_cast<unsigned char>(bytes[at + 1]) : 0;
    const auto third = length > 2 ? static_cast<unsigned char>(bytes[at + 2]) : 0;
    if (length == 1) {
      out->push_back(static_cast<char>(lead));
    } else if (lead == 0x8F && InRange(second, 0xA1, 0xFE) && InRange(third, 0xA1, 0xFE)) {
      out->push_back(static_cast<char>(second));
      out->push_back(static_cast<char>(third & 0x7F));
    } else if ((lead == 0x8E && InRange(second, 0xA1, 0xDF)) ||
               (InRange(lead, 0xA1, 0xFE) && InRange(second, 0xA1, 0xFE))) {
      // Half-width katakana, and the two-byte characters, are the same in both forms.
      out->append(bytes.substr(at, 2));
    } else {
      return false;
    }
    at += length;
  }
  return true;
}

/// Turns code page 20932's form into EUC-JP.
std::string EucJpFromWindows(std::string_view bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size(); ++at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80 || at + 1 == bytes.size()) {
      out.push_back(static_cast<char>(lead));
      continue;
    }
    const auto second = static_cast<unsigned char>(bytes[++at]);
    if (lead != 0x8E && second < 0x80) out.push_back('\x8F');
    out.push_back(static_cast<char>(lead));
    out.push_back(static_cast<char>(lead != 0x8E ? second | 0x80 : second));
  }
  return out;
}

/// Whether `wide` holds a C1 control or a private-use character, as FindForeign tells.
bool HoldsForeign(const std::wstring& wide) {
  for (const wchar_t unit : wide) {
    // A high surrogate from U+DB80 on leads to planes 15 and 16.
    if ((unit >= 0x80 && unit <= 0x9F) || (unit >= 0xE000 && unit <= 0xF8FF) ||
        (unit >= 0xDB80 && unit <= 0xDBFF)) {
      return true;
    }
  }
  return false;
}

/// Decodes `bytes` of `code_page` into `*wide`, with no byte out of place.
bool ToWide(unsigned code_page, std::string_view bytes, std::wstring* wide) {
  std::string windows_form;
  if (code_page == kEucJp) {
    if (!EucJpToWindows(bytes, &windows_form)) return false;
    bytes = windows_form;
  }
  wide->clear();
  if (bytes.empty()) return true;
  const int length = static_cast<int>(bytes.size());
  const int size =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (size == 0) return false;
  wide->resize(static_cast<size_t>(size));
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, wide->data(), size);
  return true;
}

/// Whether `bytes` decode in `code_page` with no byte out of place, and to no C1 control or
/// private-use character.
bool Decodes(unsigned code_page, std::string_view bytes) {
  std::wstring wide;
  return ToWide(code_page, bytes, &wide) && !HoldsForeign(wide);
}

/// Where the last whole character of `bytes` in `code_page` ends.
size_t WholeCharacters(unsigned code_page, std::string_view bytes) {
  // A line end is no part of another character in the sets served.
  const size_t line_end = bytes.rfind('\n');
  if (line_end != std::string_view::npos) return line_end + 1;
  size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    size_t length = code_page == kEucJp                      ? EucJpLength(byte)
                    : IsDBCSLeadByteEx(code_page, byte) != 0 ? 2
                                                             : 1;
    // GB18030 has characters of four bytes, with a digit second.
    if (code_page == 54936 && length == 2 && at + 1 < bytes.size() && bytes[at + 1] >= '0' &&
        bytes[at + 1] <= '9') {
      length = 4;
    }
    if (bytes.size() - at < length) break;
    at += length;
  }
  return at;
}

}  // namespace

struct StreamDecoder::Converter {
  unsigned code_page;
};

StreamDecoder::StreamDecoder(const CharsetNames& charset, size_t lines_before)
    : converter_(new Converter{charset.code_page}), lines_(lines_before) {}

StreamDecoder::~StreamDecoder() = default;

size_t StreamDecoder::Decode(std::string_view bytes, bool at_end) {
  const unsigned code_page = converter_->code_page;
  const size_t end = at_end ? bytes.size() : WholeCharacters(code_page, bytes);
  if (Decodes(code_page, bytes.substr(0, end))) return end;
  // Rare: the line is found one line at a time.
  size_t line = lines_ + 1;
  for (size_t at = 0; at < end; ++line) {
    const size_t found = bytes.find('\n', at);
    const size_t next = found < end ? found + 1 : end;
    if (!Decodes(code_page, bytes.substr(at, next - at))) break;
    at = next;
  }
  invalid_line_ = line;
  return 0;
}

Converted SystemRecode(std::string_view text, const CharsetNames& from, const CharsetNames& to) {
  if (!Known(from.code_page)) return {Conversion::kUnknownFrom, "", {}};
  if (!Known(to.code_page)) return {Conversion::kUnknownTo, "", {}};
  Converted converted;
  if (text.empty()) return converted;
  std::wstring wide;
  if (!ToWide(from.code_page, text, &wide)) return {Conversion::kInvalidText, "", {}};

  // Without these flags, a character the code page lacks silently becomes '?' or a look-alike.
  const int wide_size = static_cast<int>(wide.size());
  const bool utf8 = to.code_page == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used_default_flag = utf8 ? nullptr : &used_default;
  const int size = WideCharToMultiByte(to.code_page, flags, wide.data(), wide_size, nullptr, 0,
                                       nullptr, used_default_flag);
  if (size == 0 || used_default) return {Conversion::kUnwritable, "", {}};
  std::string& out = converted.text;
  out.resize(static_cast<size_t>(size));
  if (WideCharToMultiByte(to.code_page, flags, wide.data(), wide_size, out.data(), size, nullptr,
                          nullptr) != size) {
    return {Conversion::kUnwritable, "", {}};
  }
  if (to.code_page == kEucJp) out = EucJpFromWindows(out);
  return converted;
}

}  // namespace precomma
