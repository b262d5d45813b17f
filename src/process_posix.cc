#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "process.h"

namespace precomma {

Arguments ReadArguments(int argc, CommandLineChar** argv) {
  Arguments arguments;
  arguments.values.assign(argv + 1, argv + argc);
  arguments.faults.resize(arguments.values.size());
  return arguments;
}

StatusOr<SystemCharsets> LookUpSystemCharsets() {
  // Where the locale is not installed, the C locale stays, and is taken for UTF-8 below; where
  // it could not be loaded, its set is not known, and guessing it could write TEXT wrong.
  errno = 0;
  if (std::setlocale(LC_CTYPE, "") == nullptr &&
      (errno == ENOMEM || errno == EMFILE || errno == ENFILE)) {
    return Status::Unfiled(std::error_code(errno, std::generic_category()));
  }
  std::string codeset = nl_langinfo(CODESET);
  // A locale of plain ASCII, such as C, says nothing of what lies beyond it: take UTF-8,
  // which terminals send.
  if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII") codeset = "UTF-8";
  return SystemCharsets{codeset, codeset};
}

unsigned ProcessId() { return static_cast<unsigned>(getpid()); }

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void WriteError(const std::string& text) { (void)std::fputs(text.c_str(), stderr); }

}  // namespace precomma
