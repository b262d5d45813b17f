#include <windows.h>

#include "charset.h"

namespace precomma {

namespace {

bool Known(unsigned code_page) { return code_page != 0 && IsValidCodePage(code_page); }

}  // namespace

struct StreamDecoder::Converter {
  unsigned code_page;
};

StreamDecoder::StreamDecoder(const CharsetNames& charset)
    : converter_(new Converter{charset.code_page}) {}

StreamDecoder::~StreamDecoder() = default;

namespace {

/// Whether `bytes` decode in `code_page` with no byte out of place.
bool Decodes(unsigned code_page, std::string_view bytes) {
  return bytes.empty() || MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(),
                                              static_cast<int>(bytes.size()), nullptr, 0) != 0;
}

/// Where the last whole character of `bytes` in `code_page` ends.
size_t WholeCharacters(unsigned code_page, std::string_view bytes) {
  // A line end is no part of another character in the sets served.
  const size_t line_end = bytes.rfind('\n');
  if (line_end != std::string_view::npos) return line_end + 1;
  size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    size_t length = IsDBCSLeadByteEx(code_page, byte) ? 2 : 1;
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

Conversion SystemRecode(std::string_view text, const CharsetNames& from, const CharsetNames& to,
                        std::string* out) {
  if (!Known(from.code_page)) return Conversion::kUnknownFrom;
  if (!Known(to.code_page)) return Conversion::kUnknownTo;
  out->clear();
  if (text.empty()) return Conversion::kDone;

  const int length = static_cast<int>(text.size());
  const int wide_size =
      MultiByteToWideChar(from.code_page, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wide_size == 0) return Conversion::kInvalidText;
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(from.code_page, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                      wide_size);

  // Without these flags, a character the code page lacks silently becomes '?' or a look-alike.
  const bool utf8 = to.code_page == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used_default_flag = utf8 ? nullptr : &used_default;
  const int size = WideCharToMultiByte(to.code_page, flags, wide.data(), wide_size, nullptr, 0,
                                       nullptr, used_default_flag);
  if (size == 0 || used_default) return Conversion::kUnwritable;
  out->resize(static_cast<size_t>(size));
  WideCharToMultiByte(to.code_page, flags, wide.data(), wide_size, out->data(), size, nullptr,
                      nullptr);
  return Conversion::kDone;
}

}  // namespace precomma
