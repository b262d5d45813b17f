#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "system/platform.h"
#include "system/windows/windows_text.h"

namespace precomma {

namespace {

// The catalogue's messages in English, in the order of strcmp(); each one's translations are
// the program's string resources of the same number, one table a language, which the build
// makes from the .po files (tools/po_to_rc.py).
#include "message_ids.inc"

/// The language that GNU's name `name` ("ja", "zh_TW", "ko_KR.UTF-8") names among the
/// catalogue's; 0 for English and for a language without a catalogue.
LANGID LanguageNamed(std::string_view name) {
  const auto is = [&](std::string_view language) {
    return name.substr(0, language.size()) == language &&
           (name.size() == language.size() ||
            std::string_view("_.@-").find(name[language.size()]) != std::string_view::npos);
  };
  if (is("ja")) return MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
  if (is("ko")) return MAKELANGID(LANG_KOREAN, SUBLANG_DEFAULT);
  if (is("zh_TW") || is("zh_HK") || is("zh_MO") || is("zh_Hant")) {
    return MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
  }
  if (is("zh")) return MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
  return 0;
}

/// The catalogue's language for the interface language `language` of Windows; 0 for none.
LANGID CatalogueOf(LANGID language) {
  switch (PRIMARYLANGID(language)) {
    case LANG_JAPANESE:
      return MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
    case LANG_KOREAN:
      return MAKELANGID(LANG_KOREAN, SUBLANG_DEFAULT);
    case LANG_CHINESE: {
      const WORD sub = SUBLANGID(language);
      const bool traditional = sub == SUBLANG_CHINESE_TRADITIONAL ||
                               sub == SUBLANG_CHINESE_HONGKONG || sub == SUBLANG_CHINESE_MACAU;
      return MAKELANGID(LANG_CHINESE,
                        traditional ? SUBLANG_CHINESE_TRADITIONAL : SUBLANG_CHINESE_SIMPLIFIED);
    }
    default:
      return 0;
  }
}

/// The language of the messages: the first of LANGUAGE's list that names one, as in GNU
/// programs, or else the user's interface language; 0 for English.
LANGID MessageLanguage() {
  const std::string list = Environment("LANGUAGE");
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string_view name = std::string_view(list).substr(start, end - start);
    if (name == "en" || name.starts_with("en_") || name == "C") return 0;
    if (const LANGID language = LanguageNamed(name)) return language;
    start = end + 1;
  }
  return CatalogueOf(GetUserDefaultUILanguage());
}

/// RT_STRING, the type of string resources, as the wide calls take it.
const LPCWSTR kStrings = MAKEINTRESOURCEW(6);

/// The string resource `id` in `language`, in UTF-8; empty where there is none.
std::string StringResource(UINT id, LANGID language) {
  // Strings are kept sixteen to a block, each as its length and its UTF-16 units.
  const HRSRC found = FindResourceExW(nullptr, kStrings, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (found == nullptr) return {};
  const HGLOBAL loaded = LoadResource(nullptr, found);
  const auto* unit = static_cast<const WCHAR*>(loaded != nullptr ? LockResource(loaded) : nullptr);
  if (unit == nullptr) return {};
  for (UINT skipped = 0; skipped < id % 16; ++skipped) unit += 1 + *unit;
  return ToUtf8(std::wstring(unit + 1, *unit));
}

}  // namespace

const char* Translate(const char* msgid) {
  static const LANGID language = MessageLanguage();
  if (language == 0) return msgid;
  const auto* begin = kMessageIds.begin();
  const auto* end = kMessageIds.end();
  const auto* found = std::lower_bound(
      begin, end, msgid, [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  if (found == end || std::strcmp(*found, msgid) != 0) return msgid;
  // Each translation is looked up once and kept to the end.
  static std::vector<std::string> translated(kMessageIds.size());
  std::string& text = translated[static_cast<size_t>(found - begin)];
  if (text.empty()) text = StringResource(static_cast<UINT>(found - begin), language);
  return text.empty() ? msgid : text.c_str();
}

}  // namespace precomma
