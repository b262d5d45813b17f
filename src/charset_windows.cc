#include <windows.h>

#include "charset.h"

namespace precomma {

namespace {

bool Known(unsigned code_page) { return code_page != 0 && IsValidCodePage(code_page); }

}  // namespace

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
