#include "common/messages.h"

#include <cstdlib>

namespace precomma {

std::string FormatStrings(const char* pattern, const std::string* args, size_t count) {
  std::string text;
  size_t next = 0;
  for (const char* at = pattern; *at != '\0'; ++at) {
    if (*at != '%') {
      text += *at;
      continue;
    }
    if (at[1] == '%') {
      text += '%';
      ++at;
      continue;
    }
    // "%s", or "%N$s": msgfmt has checked that a translation's directives are the message's.
    size_t index = next++;
    char* end = nullptr;
    const unsigned long number = std::strtoul(at + 1, &end, 10);
    if (end != at + 1 && *end == '$') {
      index = number - 1;
      at = end;
    }
    if (at[1] == 's') ++at;
    if (index < count) text += args[index];
  }
  return text;
}

}  // namespace precomma
