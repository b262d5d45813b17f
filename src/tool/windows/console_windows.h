#ifndef PRECOMMA_CONSOLE_WINDOWS_H_
#define PRECOMMA_CONSOLE_WINDOWS_H_

#include <optional>
#include <string>

#include "tool/dialogue.h"

namespace precomma {

/// The Windows console of the process, read and written in Unicode whatever its code page.
class WindowsConsole : public Console {
 public:
  std::optional<std::string> ReadLine() override;
  void Write(const std::string& utf8) override;

 private:
  /// What was read past the end of the last line.
  std::wstring pending_;
};

}  // namespace precomma

#endif  // PRECOMMA_CONSOLE_WINDOWS_H_
