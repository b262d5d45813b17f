#include "system/windows/windows_text.h"

namespace precomma {

namespace {

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

/// Appends the code point `code` as UTF-8; a surrogate takes the three bytes that its value
/// would.
void Append(char32_t code, std::string* out) {
  auto byte = [out](char32_t value) { out->push_back(static_cast<char>(value)); };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    byte(0xC0 | (code >> 6));
    byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    byte(0xE0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xF0 | (code >> 18));
    byte(0x80 | ((code >> 12) & 0x3F));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

/// The code point that starts at `*at` in `bytes`, read as UTF-8 that may hold surrogates,
/// and moves `*at` past it; U+FFFD for a byte that starts no such character.
char32_t Next(std::string_view bytes, size_t* at) {
  const auto lead = static_cast<unsigned char>(bytes[*at]);
  const int length = lead < 0x80   ? 1
                     : lead < 0xC2 ? 0
                     : lead < 0xE0 ? 2
                     : lead < 0xF0 ? 3
                     : lead < 0xF5 ? 4
                                   : 0;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if (*at + i >= bytes.size() || (static_cast<unsigned char>(bytes[*at + i]) & 0xC0) != 0x80) {
      ++*at;
      return 0xFFFD;
    }
    code = (code << 6) | (static_cast<unsigned char>(bytes[*at + i]) & 0x3F);
  }
  // Overlong forms and values past Unicode's are no characters.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (length == 0 || code < kLeast[length] || code > 0x10FFFF) {
    ++*at;
    return 0xFFFD;
  }
  *at += static_cast<size_t>(length);
  return code;
}

}  // namespace

std::string ToUtf8(std::wstring_view wide) {
  std::string narrow;
  narrow.reserve(wide.size());
  for (size_t at = 0; at < wide.size(); ++at) {
    char32_t code = static_cast<char16_t>(wide[at]);
    if (IsHighSurrogate(wide[at]) && at + 1 < wide.size() && IsLowSurrogate(wide[at + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(wide[++at]) - 0xDC00);
    }
    Append(code, &narrow);
  }
  return narrow;
}

std::wstring FromUtf8(std::string_view utf8) {
  std::wstring wide;
  wide.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    const char32_t code = Next(utf8, &at);
    if (code < 0x10000) {
      wide.push_back(static_cast<wchar_t>(code));
    } else {
      wide.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return wide;
}

bool IsValidUtf16(std::wstring_view wide) {
  for (size_t at = 0; at < wide.size(); ++at) {
    if (IsLowSurrogate(wide[at])) return false;
    if (IsHighSurrogate(wide[at]) && (++at == wide.size() || !IsLowSurrogate(wide[at]))) {
      return false;
    }
  }
  return true;
}

}  // namespace precomma
