#ifndef PRECOMMA_MESSAGES_H_
#define PRECOMMA_MESSAGES_H_

#include <cstddef>
#include <string>
#include <type_traits>

namespace precomma {

/// The message `msgid` in the user's language, from the catalogue of the language that the
/// system's settings name; `msgid` itself, in English, where no catalogue has it. The
/// characters are the locale's on POSIX systems, UTF-8 on Windows.
const char* Translate(const char* msgid);

/// `pattern` with its directives replaced as printf replaces them with strings: "%s" by the
/// next of the `count` strings at `args`, "%2$s" by the second, "%%" by a percent sign. A
/// translation may take the arguments in another order.
std::string FormatStrings(const char* pattern, const std::string* args, size_t count);

/// `pattern`, as translated, with `args`: strings, or numbers of lines and bytes.
template <class... Args>
std::string Format(const char* pattern, const Args&... args) {
  const auto text = [](const auto& arg) -> std::string {
    if constexpr (std::is_arithmetic_v<std::decay_t<decltype(arg)>>) {
      return std::to_string(arg);
    } else {
      return std::string(arg);
    }
  };
  // The first stands in front, so that the array is never empty.
  const std::string strings[] = {std::string(), text(args)...};
  return FormatStrings(pattern, strings + 1, sizeof...(args));
}

}  // namespace precomma

// GNU's names, which xgettext looks for.
/// Marks a message for the catalogue and looks up its translation.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define _(msgid) ::precomma::Translate(msgid)
/// Marks a message for the catalogue only; it is translated where it is used.
#define N_(msgid) msgid

#endif  // PRECOMMA_MESSAGES_H_
